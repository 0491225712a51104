// Window placement: a saved size or position that does not fit the screen
// (another monitor, a window stretched by a long text) comes back on-screen.
#include "widgets/FormPlacement.h"
#include "TestSupport.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

// Saves a dialog's geometry under a per-row key through FormPlacement, then opens a second dialog
// with the same key and checks that its frame lies inside the primary screen's available area. The
// rows cover a rectangle that fits, rectangles wider or taller than the screen, and rectangles
// placed past its right edge or above and left of it.
class TestFormPlacement : public QObject
{
    Q_OBJECT
private slots:
    void savedPlacementIsKeptOnScreen_data()
    {
        QTest::addColumn<QRect>("saved");
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        QTest::newRow("fits") << QRect(avail.topLeft() + QPoint(10, 10), QSize(300, 200));
        QTest::newRow("too wide") << QRect(avail.topLeft(), QSize(avail.width() * 3, 200));
        QTest::newRow("too tall") << QRect(avail.topLeft(), QSize(300, avail.height() * 2));
        QTest::newRow("off to the right") << QRect(avail.topRight() + QPoint(500, 0), QSize(300, 200));
        QTest::newRow("off above and left") << QRect(avail.topLeft() - QPoint(900, 900), QSize(300, 200));
    }
    void savedPlacementIsKeptOnScreen()
    {
        QFETCH(QRect, saved);
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        // Spaces are removed from the data tag, so each row reads and writes its own settings
        // entry; for example, "too wide" gives frmPlacementTesttoowide.
        const QString key = QStringLiteral("frmPlacementTest%1").arg(QTest::currentDataTag()).remove(' ');
        {
            QDialog first;
            FormPlacement::attach(&first, key);
            first.show();
            // The geometry is set after show(), so the placement saved on close is this rectangle
            // and not the dialog's first layout.
            first.setGeometry(saved);
            first.close();
        }
        QDialog second;
        FormPlacement::attach(&second, key);
        second.show();
        QVERIFY2(avail.contains(second.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(second.x())
                                .arg(second.y())
                                .arg(second.width())
                                .arg(second.height())));
        // A rectangle that already fits must come back at the same size. Oversized rows only have
        // to land inside the screen.
        if (avail.contains(saved))
            QCOMPARE(second.geometry().size(), saved.size());
    }
};

QTEST_MAIN(TestFormPlacement)
#include "tst_formplacement.moc"
