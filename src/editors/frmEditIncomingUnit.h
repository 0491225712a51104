#pragma once

#include "editors/RecordEditor.h"

// The income editor: INCOMINGS, raising the account's balance.
class TfrmEditIncoming : public RecordEditor
{
    Q_OBJECT
public:
    explicit TfrmEditIncoming(QWidget *parent = nullptr);

    static const TRecordEditorKind &Kind();

    // Modal result: 1 OK, 2 cancel.
    int AddIncoming() { return AddRecord(); }
    int EditIncoming() { return EditRecord(); }
};

inline TfrmEditIncoming *frmEditIncoming = nullptr;
