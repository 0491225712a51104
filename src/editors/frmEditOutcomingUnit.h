#pragma once

#include "editors/RecordEditor.h"

// The expense editor: OUTCOMINGS, lowering the account's balance.
class TfrmEditOutcoming : public RecordEditor
{
    Q_OBJECT
public:
    explicit TfrmEditOutcoming(QWidget *parent = nullptr);

    static const TRecordEditorKind &Kind();

    // Modal result: 1 OK, 2 cancel.
    int AddOutcoming() { return AddRecord(); }
    int EditOutcoming() { return EditRecord(); }
};

inline TfrmEditOutcoming *frmEditOutcoming = nullptr;
