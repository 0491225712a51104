#pragma once

#include "editors/ReferenceWindow.h"

// The income reference book: templates in INCOMINGS_REFERENCE that become incomes.
class TfrmIncomingsReference : public ReferenceWindow
{
    Q_OBJECT
public:
    explicit TfrmIncomingsReference(QWidget *parent = nullptr);

    static const TReferenceKind &Kind();

    DBGrid *dbgIncomingsReference = nullptr;
};

inline TfrmIncomingsReference *frmIncomingsReference = nullptr;
