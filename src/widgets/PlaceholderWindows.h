#pragma once

#include <QDialog>

// Windows whose behaviour is not built yet. They exist with their class and
// instance names so that start-up and shutdown create and destroy every
// window in the real order; each moves to its own unit when it is built.
#define LEDGERLY_PLACEHOLDER_DIALOG(ClassName, instance, caption)                   \
    class ClassName : public QDialog                                                \
    {                                                                               \
    public:                                                                         \
        explicit ClassName(QWidget *parent = nullptr) : QDialog(parent)             \
        {                                                                           \
            setObjectName(QStringLiteral(#instance));                               \
            setWindowTitle(QStringLiteral(caption));                                \
        }                                                                           \
    };                                                                              \
    inline ClassName *instance = nullptr;

LEDGERLY_PLACEHOLDER_DIALOG(TfrmReportPreview, frmReportPreview, "Просмотр отчёта")
LEDGERLY_PLACEHOLDER_DIALOG(TfrmReportFilter, frmReportFilter, "Период отчёта")
