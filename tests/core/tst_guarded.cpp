// A failure in a slot connected through guarded() reaches the error handler
// at the slot's edge, the signal's sender goes on, and arguments arrive.
#include "core/AppErrors.h"
#include "core/ErrorHandler.h"
#include "core/Guarded.h"
#include "TestSupport.h"

#include <QObject>
#include <QTest>
#include <stdexcept>

namespace {

// Q_OBJECT is needed only for the moc-generated signals.
class Emitter : public QObject
{
    Q_OBJECT
signals:
    void fired();
    void valued(int value, const QString &text);
};

// Receiver is not a QObject subclass with Q_OBJECT. Its plain member functions are connected
// through guarded with the object pointer.
class Receiver : public QObject
{
public:
    int calls = 0;
    void fail()
    {
        // The count rises before the throw, so it proves the call ran even though it failed.
        ++calls;
        throw EDatabaseError(QStringLiteral("нет таблицы"));
    }
    void take(int value, const QString &) { calls += value; }
};

} // namespace

class TestGuarded : public QObject
{
    Q_OBJECT
private slots:
    // init runs before each test and makes a fresh handler. OnException records the what() text of
    // each exception that reaches it, which the tests then compare.
    void init()
    {
        m_handler = new TErrorHandler(this);
        m_handler->LogOnly = true;
        m_seen.clear();
        m_handler->OnException = [this](QObject *, const std::exception &e) { m_seen << QString::fromUtf8(e.what()); };
    }
    void cleanup()
    {
        // The handler is parented to this, but it is deleted here so the next test's init starts
        // with no earlier one.
        delete m_handler;
        m_handler = nullptr;
    }

    void failuresStopAtTheSlot_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("our error") << 0 << QStringLiteral("нет таблицы");
        QTest::newRow("standard error") << 1 << QStringLiteral("disk on fire");
    }
    void failuresStopAtTheSlot()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        Emitter emitter;
        int after = 0;
        // The guarded lambda throws on every emit. The plain connection after it must still run,
        // showing that the exception does not escape emit.
        QObject::connect(&emitter, &Emitter::fired, guarded([kind] {
                             if (kind == 0)
                                 throw EDatabaseError(QStringLiteral("нет таблицы"));
                             throw std::runtime_error("disk on fire");
                         }));
        QObject::connect(&emitter, &Emitter::fired, [&after] { ++after; });
        emit emitter.fired();
        QCOMPARE(m_seen, QStringList{message});
        QCOMPARE(after, 1); // the other receivers still ran
    }

    void memberFunctionsAndArguments()
    {
        Emitter emitter;
        Receiver receiver;
        QObject::connect(&emitter, &Emitter::fired, guarded(&receiver, &Receiver::fail));
        QObject::connect(&emitter, &Emitter::valued, guarded(&receiver, &Receiver::take));
        // fail takes no arguments, yet it is connected to a two-argument signal. guarded must
        // therefore accept a signal with more arguments than the callee.
        QObject::connect(&emitter, &Emitter::valued, guarded(&receiver, &Receiver::fail));
        emit emitter.fired();
        emit emitter.valued(10, QStringLiteral("x"));
        // 1 comes from fired→fail, 10 from take, and 1 from valued→fail. The two failing calls
        // give the two reports.
        QCOMPARE(receiver.calls, 1 + 10 + 1);
        QCOMPARE(m_seen.size(), 2);
    }

    void silentAbortIsNotReported()
    {
        Emitter emitter;
        // EAbort reaches the handler without any OnException report.
        QObject::connect(&emitter, &Emitter::fired, guarded([] { throw EAbort(); }));
        emit emitter.fired();
        QVERIFY(m_seen.isEmpty());
    }

private:
    TErrorHandler *m_handler = nullptr;
    QStringList m_seen;
};

QTEST_GUILESS_MAIN(TestGuarded)
#include "tst_guarded.moc"
