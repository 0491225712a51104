#pragma once

#include "editors/ReferenceWindow.h"

// The expense reference book: templates in OUTCOMINGS_REFERENCE that become expenses.
class TfrmOutcomingsReference : public ReferenceWindow
{
    Q_OBJECT
public:
    explicit TfrmOutcomingsReference(QWidget *parent = nullptr);

    static const TReferenceKind &Kind();

    DBGrid *dbgOutcomingsReference = nullptr;
};

inline TfrmOutcomingsReference *frmOutcomingsReference = nullptr;
