#pragma once

#include <QString>
#include <exception>
#include <string>

// Base of every failure the program raises itself. Carries a message in the
// user's language and the class name shown by the error handler.
class EAppError : public std::exception
{
public:
    explicit EAppError(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toStdString()) {}
    const QString &message() const noexcept { return FMessage; }
    const char *what() const noexcept override { return FUtf8.c_str(); }
    virtual const char *className() const noexcept { return "EAppError"; }

private:
    QString FMessage;
    std::string FUtf8;
};

#define LEDGERLY_ERROR_CLASS(Name, Base)                                   \
    class Name : public Base                                               \
    {                                                                      \
    public:                                                                \
        using Base::Base;                                                  \
        const char *className() const noexcept override { return #Name; } \
    };

// Any failure of the database engine; the message is the engine's own.
LEDGERLY_ERROR_CLASS(EDatabaseError, EAppError)
// Money arithmetic overflow or text that is not an amount.
LEDGERLY_ERROR_CLASS(EMoneyError, EAppError)
LEDGERLY_ERROR_CLASS(EConvertError, EAppError)
// File input/output failure.
LEDGERLY_ERROR_CLASS(EInOutError, EAppError)
// A statement list that could not be run to its end.
LEDGERLY_ERROR_CLASS(EScriptError, EAppError)

// Silent abort: unwinds the current operation and shows nothing.
class EAbort : public EAppError
{
public:
    EAbort() : EAppError(QStringLiteral("Operation aborted")) {}
    const char *className() const noexcept override { return "EAbort"; }
};
