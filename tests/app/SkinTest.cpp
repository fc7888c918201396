// The skinned frame's geometry: the move limits of the title drag, the
// window outline and the choice of window system.

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include "AppTestSupport.h"
#include "PreviewForm.h"
#include "SkinControls.h"
#include "SkinWindow.h"
#include "WindowSystem.h"

// Qt Test cases run by QTEST_MAIN; each private slot is one test, and keepInWorkArea runs once for
// each row that keepInWorkArea_data adds.
class SkinTest : public QObject {
    Q_OBJECT
private slots:
    void keepInWorkArea_data();
    void keepInWorkArea();
    void regionHasRoundedTopAndSquareBottomCorners();
    void x11IsPreferredOnlyInWaylandSessionsWithX11();
    void titleDragMovesWindowWithinWorkAreaAndPreviewAlong();
    void onlyTheLeftButtonDrags();
};

void SkinTest::keepInWorkArea_data()
{
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QRect>("proposed");
    QTest::addColumn<QPoint>("expected");
    // Every row uses a 688 by 468 window, so on this 1280 by 800 screen the furthest top-left is
    // 1280 - 688 = 592 and 800 - 468 = 332.
    const QRect screen(0, 0, 1280, 800);
    // A panel on the left (60 pixels) and one on top (30 pixels).
    const QRect panels(60, 30, 1220, 770);
    QTest::newRow("inside stays") << screen << QRect(100, 100, 688, 468) << QPoint(100, 100);
    QTest::newRow("past left") << screen << QRect(-50, 100, 688, 468) << QPoint(0, 100);
    QTest::newRow("past top") << screen << QRect(100, -20, 688, 468) << QPoint(100, 0);
    QTest::newRow("past bottom") << screen << QRect(100, 500, 688, 468) << QPoint(100, 332);
    QTest::newRow("past right") << screen << QRect(700, 100, 688, 468) << QPoint(592, 100);
    QTest::newRow("past bottom right") << screen << QRect(900, 700, 688, 468) << QPoint(592, 332);
    // A window whose bottom sits exactly on the edge (332 + 468 = 800) is left where it is.
    QTest::newRow("at bottom edge") << screen << QRect(100, 332, 688, 468) << QPoint(100, 332);
    QTest::newRow("left panel") << panels << QRect(20, 100, 688, 468) << QPoint(60, 100);
    QTest::newRow("top panel") << panels << QRect(100, 10, 688, 468) << QPoint(100, 30);
    QTest::newRow("panels, past bottom right") << panels << QRect(900, 700, 688, 468) << QPoint(592, 332);
    // When the window is larger than the area, its right and bottom edges are aligned to the
    // area's edges: 600 - 688 = -88 and 400 - 468 = -68, so the top-left goes off the area.
    QTest::newRow("larger than work area") << QRect(0, 0, 600, 400) << QRect(-10, -10, 688, 468) << QPoint(-88, -68);
}

void SkinTest::keepInWorkArea()
{
    QFETCH(QRect, workArea);
    QFETCH(QRect, proposed);
    QFETCH(QPoint, expected);
    const QRect kept = KeepInWorkArea(proposed, workArea);
    QCOMPARE(kept.topLeft(), expected);
    // Only the position may change; the proposed size comes back unchanged.
    QCOMPARE(kept.size(), proposed.size());
}

void SkinTest::regionHasRoundedTopAndSquareBottomCorners()
{
    // A 100 by 60 outline covers rows 0 to 59 and columns 0 to 99, so (50,60) and (100,40) lie
    // just outside it, while the bottom corners (0,59) and (99,59) stay inside.
    const QRegion region = SkinWindowRegion(100, 60, 5);
    for (const QPoint outside : {QPoint(0, 0), QPoint(99, 0), QPoint(50, 60), QPoint(100, 40)})
        QVERIFY2(!region.contains(outside), qPrintable(QString("%1,%2").arg(outside.x()).arg(outside.y())));
    // With a corner of 5 only the single corner pixels of row 0 are cut, so (1,0), (98,0), (0,1)
    // and (99,1) remain in the region.
    for (const QPoint inside : {QPoint(1, 0), QPoint(98, 0), QPoint(50, 0), QPoint(0, 1), QPoint(99, 1), QPoint(0, 25),
                                QPoint(0, 59), QPoint(99, 59), QPoint(99, 30)})
        QVERIFY2(region.contains(inside), qPrintable(QString("%1,%2").arg(inside.x()).arg(inside.y())));
    // A larger corner ellipse cuts more.
    QVERIFY(!SkinWindowRegion(100, 60, 12).contains(QPoint(1, 1)));
}

void SkinTest::x11IsPreferredOnlyInWaylandSessionsWithX11()
{
    const std::optional<std::string> xcb = std::string("xcb");
    // xcb is chosen only when the first field is unset, the fourth is set, and the second or third
    // field marks a wayland session; a non-empty first field, a missing fourth, or an "x11" third
    // field gives no preference.
    QCOMPARE(PreferredQtPlatform({nullptr, "wayland-0", "wayland", ":0"}), xcb);
    QCOMPARE(PreferredQtPlatform({nullptr, nullptr, "wayland", ":0"}), xcb);
    QCOMPARE(PreferredQtPlatform({nullptr, "wayland-0", nullptr, ":1"}), xcb);
    // An empty first field counts as unset here, as null does in the rows above.
    QCOMPARE(PreferredQtPlatform({"", "wayland-0", "wayland", ":0"}), xcb);
    QCOMPARE(PreferredQtPlatform({"wayland", "wayland-0", "wayland", ":0"}), std::nullopt);
    QCOMPARE(PreferredQtPlatform({"offscreen", nullptr, nullptr, nullptr}), std::nullopt);
    QCOMPARE(PreferredQtPlatform({nullptr, "wayland-0", "wayland", nullptr}), std::nullopt);
    QCOMPARE(PreferredQtPlatform({nullptr, nullptr, "x11", ":0"}), std::nullopt);
}

void SkinTest::titleDragMovesWindowWithinWorkAreaAndPreviewAlong()
{
    TTestForm test;
    TMainForm& form = test.Form();
    TPreviewForm& preview = test.Preview();
    test.Desktop().Answers = {QMessageBox::No};
    form.show();
    // Waiting for exposure makes the screen and geometry real before the window is moved and
    // dragged.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect workArea = form.screen()->availableGeometry();
    // Starting 20 pixels inside the work area leaves room for the up-left drag to hit the limit.
    form.move(workArea.topLeft() + QPoint(20, 20));

    TTitleDragLabel* label = form.TitleBar()->Label1();
    const QPoint grab(100, 10);
    QTest::mousePress(label, Qt::LeftButton, {}, grab);
    QVERIFY(label->Dragging());
    // Far up and left: pinned to the work area's top-left corner. The preview is hidden: it stays.
    const QPoint previewStart = preview.pos();
    // The window would land 280 pixels up and left of the work area's corner, so it is clamped to
    // that corner.
    QTest::mouseMove(label, grab - QPoint(300, 300));
    QCOMPARE(form.pos(), workArea.topLeft());
    QCOMPARE(preview.pos(), previewStart);

    // With the preview showing it travels 450 right and 80 down of the window.
    preview.show();
    // Putting the cursor at the target plus the grab point in form coordinates places the form's
    // top-left exactly on the target, here 40 right and 30 down of the work area.
    const QPoint grabInForm = label->mapTo(&form, grab);
    QTest::mouseMove(label, label->mapFromGlobal(workArea.topLeft() + QPoint(40, 30) + grabInForm));
    QCOMPARE(form.pos(), workArea.topLeft() + QPoint(40, 30));
    QCOMPARE(preview.pos(), form.pos() + QPoint(450, 80));

    // The release is sent at the cursor's current place, so it adds no further move before the
    // drag ends.
    QTest::mouseRelease(label, Qt::LeftButton, {}, label->mapFromGlobal(QCursor::pos()));
    QVERIFY(!label->Dragging());
}

void SkinTest::onlyTheLeftButtonDrags()
{
    TTestForm test;
    TTitleDragLabel* label = test.Form().TitleBar()->Label1();
    // TitleMouseDown is called directly, so this test needs no shown window or real mouse events.
    label->TitleMouseDown(Qt::RightButton, QPoint(10, 10));
    QVERIFY(!label->Dragging());
    label->TitleMouseDown(Qt::MiddleButton, QPoint(10, 10));
    QVERIFY(!label->Dragging());
    label->TitleMouseDown(Qt::LeftButton, QPoint(10, 10));
    QVERIFY(label->Dragging());
}

QTEST_MAIN(SkinTest)
#include "SkinTest.moc"
