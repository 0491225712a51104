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

// A failure of the database engine or of the book file. The message says in
// the user's words what happened; the engine's own text, when there is one,
// is kept apart as the detail (and closes the message).
class EDatabaseError : public EAppError
{
public:
    enum Kind {
        General,  // a statement failed for another reason
        Missing,  // the file is not there
        NotABook, // not a database, or a database of another program
        Damaged,  // the engine found the file corrupt
        ReadOnly, // the book cannot be written
        Locked,   // another program holds the file
        NoSpace,  // the disk is full
        IoError,  // the system could not read or write the file
    };

    explicit EDatabaseError(QString message, Kind kind = General, QString detail = QString())
        : EAppError(withDetail(message, detail)), FKind(kind), FDetail(std::move(detail))
    {
    }
    const char *className() const noexcept override { return "EDatabaseError"; }
    Kind kind() const noexcept { return FKind; }
    const QString &detail() const noexcept { return FDetail; }

private:
    static QString withDetail(const QString &message, const QString &detail)
    {
        return detail.isEmpty() ? message : message + QStringLiteral("\n\nПодробности: ") + detail;
    }
    Kind FKind;
    QString FDetail;
};

// Money arithmetic overflow or text that is not an amount.
LEDGERLY_ERROR_CLASS(EMoneyError, EAppError)
LEDGERLY_ERROR_CLASS(EConvertError, EAppError)
// A failure the user caused and can mend himself (a folder without the right
// to write, a full disk, a file he chose that cannot be read): no fault of the
// program, so it is told as an ordinary message and the program goes on.
LEDGERLY_ERROR_CLASS(ERecoverableError, EAppError)
// File input/output failure; the message names the file and the reason.
LEDGERLY_ERROR_CLASS(EInOutError, ERecoverableError)
// A statement list that could not be run to its end.
LEDGERLY_ERROR_CLASS(EScriptError, EAppError)

// Silent abort: unwinds the current operation and shows nothing.
class EAbort : public EAppError
{
public:
    EAbort() : EAppError(QStringLiteral("Operation aborted")) {}
    const char *className() const noexcept override { return "EAbort"; }
};
