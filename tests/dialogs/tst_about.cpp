// The about window: the version the build's project gives, the two links and
// where they go (the mail subject encoded), the underline under the pointer,
// the addresses read once at creation.
#include "core/AppInfo.h"
#include "store/dmDataManagerUnit.h"
#include "dialogs/frmAboutUnit.h"
#include "TestSupport.h"

#include <memory>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>
#include <QUrlQuery>

namespace {
// The version as the one place that defines it says: the root project's.
QString projectVersion()
{
    // Pulls the four-part number after VERSION in the root project() call; capture 1 is empty when
    // the pattern does not match, which filledAtCreation() rejects.
    const QString cmake =
        QString::fromUtf8(TestSupport::readAll(QStringLiteral(LEDGERLY_SOURCE_DIR "/CMakeLists.txt")));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(R"(project\(\s*\w+\s+VERSION\s+(\d+\.\d+\.\d+\.\d+))")).match(cmake);
    return m.captured(1);
}

// Sends enter and leave events straight to the label, so no real pointer movement is needed; the
// enter event puts the pointer at (2, 2) in local, window and screen coordinates.
void hover(QLabel *label, bool in)
{
    if (in) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(label, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(label, &leave);
    }
}
} // namespace

class TestAbout : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void filledAtCreation();
    void links_data();
    void links();
    void addressesReadOnceAtCreation();
    void underlineOnlyUnderThePointer();

private:
    // Members are destroyed in reverse order, so FWindow would go before FPrompter even if
    // cleanup() did not reset them itself.
    std::unique_ptr<ScriptedPrompter> FPrompter;
    std::unique_ptr<TfrmAbout> FWindow;
};

// dmDataManager is the global data module the window takes its support and site addresses from;
// each test gets a new one with known addresses.
void TestAbout::init()
{
    FPrompter = std::make_unique<ScriptedPrompter>();
    dmDataManager = new TdmDataManager();
    dmDataManager->SupportEMail = QStringLiteral("support@ledgerly-lite.org");
    dmDataManager->ProductSiteQuery = QStringLiteral("https://ledgerly-lite.org/");
}

// The window is destroyed first, while the data module it was built from still exists, and the
// prompter last.
void TestAbout::cleanup()
{
    FWindow.reset();
    delete dmDataManager;
    dmDataManager = nullptr;
    FPrompter.reset();
}

void TestAbout::filledAtCreation()
{
    FWindow = std::make_unique<TfrmAbout>();
    const QString version = projectVersion();
    QVERIFY(!version.isEmpty());
    QCOMPARE(FWindow->windowTitle(), QStringLiteral("О программе"));
    QCOMPARE(FWindow->lbProduct->text(), QStringLiteral("Ledgerly Lite FREE"));
    QCOMPARE(FWindow->lbVersion->text(), QStringLiteral("Версия ") + version);
    QCOMPARE(FWindow->lbSupportLink->text(), QStringLiteral("support@ledgerly-lite.org"));
    QCOMPARE(FWindow->lbProductSiteLink->text(), QStringLiteral("https://ledgerly-lite.org/"));
    // The two links carry distinct tag properties, 1 for mail and 2 for the site.
    QCOMPARE(FWindow->lbSupportLink->property("tag").toInt(), 1);
    QCOMPARE(FWindow->lbProductSiteLink->property("tag").toInt(), 2);
    QCOMPARE(FWindow->btnOk->text(), QStringLiteral("Закрыть"));
}

void TestAbout::links_data()
{
    QTest::addColumn<bool>("support"); // the mail link, else the site link
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("target"); // fully encoded; "%v" stands for the version; empty: nothing opened

    // "%v" is not a percent escape: links() replaces it with projectVersion() before comparing,
    // while %20 is the encoded blank.
    const QString subject = QStringLiteral("?subject=Ledgerly%20Lite%20FREE%20%v");
    QTest::newRow("mail: the subject's blanks encoded")
        << true << "support@ledgerly-lite.org" << QStringLiteral("mailto:support@ledgerly-lite.org") + subject;
    QTest::newRow("mail: a plus in the address kept")
        << true << "help+ledgerly@mail.test" << QStringLiteral("mailto:help+ledgerly@mail.test") + subject;
    // The address's ? and = are encoded as %3F and %3D, so they stay in the path and the subject
    // stays the only query.
    QTest::newRow("mail: a query in the address cannot add its own")
        << true << "a@b.test?cc=x@y.test" << QStringLiteral("mailto:a@b.test%3Fcc%3Dx@y.test") + subject;
    QTest::newRow("mail: no address, nothing opened") << true << ""
                                                      << "";
    QTest::newRow("site") << false << "https://ledgerly-lite.org/"
                          << "https://ledgerly-lite.org/";
    QTest::newRow("site with a query") << false << "https://ledgerly-lite.org/?from=app&v=1"
                                       << "https://ledgerly-lite.org/?from=app&v=1";
    QTest::newRow("site: no address, nothing opened") << false << ""
                                                      << "";
}

// The address is set before the window is built, since the window reads it only at creation.
void TestAbout::links()
{
    QFETCH(bool, support);
    QFETCH(QString, address);
    QFETCH(QString, target);
    (support ? dmDataManager->SupportEMail : dmDataManager->ProductSiteQuery) = address;
    FWindow = std::make_unique<TfrmAbout>();
    QLabel *link = support ? FWindow->lbSupportLink : FWindow->lbProductSiteLink;

    QTest::mouseClick(link, Qt::LeftButton);
    if (target.isEmpty()) {
        QVERIFY(FPrompter->urlsOpened.isEmpty());
        return;
    }
    QCOMPARE(FPrompter->urlsOpened.size(), 1);
    const QUrl url = FPrompter->urlsOpened[0];
    // Compares the fully encoded URL text, so how each character is escaped is part of the check.
    QCOMPARE(QString::fromLatin1(url.toEncoded()), QString(target).replace(QStringLiteral("%v"), projectVersion()));
    if (support) {
        // Read back, the subject is the title and the version with one blank between.
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                 QStringLiteral("Ledgerly Lite FREE ") + projectVersion());
        // Decoding the path gives back the address exactly, plus sign and encoded query included.
        QCOMPARE(url.path(QUrl::FullyDecoded), address);
    }
}

// Changing the address after creation affects neither the label nor the link; only a window built
// afterwards shows it.
void TestAbout::addressesReadOnceAtCreation()
{
    FWindow = std::make_unique<TfrmAbout>();
    dmDataManager->SupportEMail = QStringLiteral("new@ledgerly-lite.org");
    QTest::mouseClick(FWindow->lbSupportLink, Qt::LeftButton);
    QCOMPARE(FWindow->lbSupportLink->text(), QStringLiteral("support@ledgerly-lite.org"));
    QCOMPARE(FPrompter->urlsOpened.value(0).path(), QStringLiteral("support@ledgerly-lite.org"));
    // The next run's window shows the new one.
    FWindow = std::make_unique<TfrmAbout>();
    QCOMPARE(FWindow->lbSupportLink->text(), QStringLiteral("new@ledgerly-lite.org"));
}

// Each label underlines only between its own enter and leave events, and the mail link shows the
// pointing-hand cursor.
void TestAbout::underlineOnlyUnderThePointer()
{
    FWindow = std::make_unique<TfrmAbout>();
    QLabel *mail = FWindow->lbSupportLink;
    QLabel *site = FWindow->lbProductSiteLink;
    QVERIFY(!mail->font().underline());
    hover(mail, true);
    QVERIFY(mail->font().underline());
    QVERIFY(!site->font().underline());
    hover(mail, false);
    hover(site, true);
    QVERIFY(!mail->font().underline());
    QVERIFY(site->font().underline());
    hover(site, false);
    QVERIFY(!site->font().underline());
    QCOMPARE(mail->cursor().shape(), Qt::PointingHandCursor);
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
