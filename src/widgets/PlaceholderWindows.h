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

LEDGERLY_PLACEHOLDER_DIALOG(TfrmExport, frmExport, "Экспорт данных")
LEDGERLY_PLACEHOLDER_DIALOG(TfrmEditCurrency, frmEditCurrency, "Валюта")
LEDGERLY_PLACEHOLDER_DIALOG(TfrmCurrencies, frmCurrencies, "Валюты")
LEDGERLY_PLACEHOLDER_DIALOG(TfrmAbout, frmAbout, "О программе")
LEDGERLY_PLACEHOLDER_DIALOG(TfrmClearDB, frmClearDB, "Очистка базы данных")
LEDGERLY_PLACEHOLDER_DIALOG(TfrmSettings, frmSettings, "Настройки")
LEDGERLY_PLACEHOLDER_DIALOG(TfrmIncomingsReference, frmIncomingsReference, "Справочник доходов")
LEDGERLY_PLACEHOLDER_DIALOG(TfrmOutcomingsReference, frmOutcomingsReference, "Справочник расходов")
