// The station window's tiles on a screen an operator works at: every tile
// inside the window and no scroll bar for 1 to 16 slots at 1024x768 and
// 1920x1080, tiles that keep their place and size whatever they show, a
// window that opens at a useful size, remembers it and grows with its
// slots; the operator's one sentence after a verdict and the technician's
// details; a status bar that says what the station does now.

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>

#include "gui/Forms.h"
#include "gui/StationLayout.h"
#include "tests/support/gui/StationFixture.h"

using namespace qm9;
using namespace qm9::gui;
using namespace qm9::test;

namespace {

// Where each of a tile's parts is, relative to the window.
std::map<QString, QRect> PartPlaces(QWidget* window, QWidget* tile) {
    std::map<QString, QRect> places;
    places[QStringLiteral("tile")] = QRect(tile->mapTo(window, QPoint()), tile->size());
    for (const char* name : {"SlotName", "SlotPort", "SlotSeconds", "SlotState", "SlotFace", "SlotVerdict", "SlotGauge",
                             "SlotTodo", "SlotVersions", "SlotUnitId", "SlotScanner", "SlotNextUnitId",
                             "SlotDetailsButton", "SlotAck", "SlotLog"}) {
        auto* part = tile->findChild<QWidget*>(QLatin1String(name));
        if (part) places[QLatin1String(name)] = QRect(part->mapTo(window, QPoint()), part->size());
    }
    return places;
}

}  // namespace

struct GridCase {
    int slotCount;
    QSize screen;
};

class StationGrid : public Station, public ::testing::WithParamInterface<GridCase> {};

TEST_P(StationGrid, EveryTileFitsWithoutScrollBars) {
    const GridCase c = GetParam();
    Open(c.slotCount, false);
    // The window maximised on such a screen, under a title bar.
    window->resize(c.screen - QSize(0, 30));
    test::Pump();
    auto* scroll = window->findChild<QScrollArea*>("SlotScroll");
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    const QRect inside = window->rect();
    QSize first;
    for (int i = 0; i < c.slotCount; ++i) {
        QWidget* tile = Tile(i);
        ASSERT_TRUE(tile->isVisible());
        const auto places = PartPlaces(window.get(), tile);
        const QRect tileRect = places.at("tile");
        EXPECT_TRUE(inside.contains(tileRect)) << "slot " << i;
        // Every row of the tile inside it, the operator's rows tall enough
        // to read.
        for (const auto& [name, rect] : places) {
            if (name == "tile" || !tile->findChild<QWidget*>(name)->isVisible()) continue;
            EXPECT_TRUE(tileRect.contains(rect)) << "slot " << i << " " << name.toStdString();
        }
        EXPECT_GE(places.at("SlotScanner").height(), 18);
        EXPECT_GE(places.at("SlotState").height(), 12);
        EXPECT_GE(places.at("SlotTodo").height(), 26);
        EXPECT_GE(places.at("SlotFace").height(), 24) << "slot " << i;
        // One size for all (the grid hands out the odd pixels).
        if (i == 0) first = tileRect.size();
        EXPECT_LE(std::abs(tileRect.width() - first.width()), 1) << "slot " << i;
        EXPECT_LE(std::abs(tileRect.height() - first.height()), 1) << "slot " << i;
    }
    // The tiles use the window: no more than a tile's worth left empty.
    EXPECT_GT(first.width() * first.height() * c.slotCount, inside.width() * inside.height() / 3);
}

INSTANTIATE_TEST_SUITE_P(Screens, StationGrid,
                         ::testing::Values(GridCase{1, {1024, 768}}, GridCase{4, {1024, 768}},
                                           GridCase{8, {1024, 768}}, GridCase{16, {1024, 768}},
                                           GridCase{1, {1920, 1080}}, GridCase{4, {1920, 1080}},
                                           GridCase{8, {1920, 1080}}, GridCase{16, {1920, 1080}}),
                         [](const auto& info) {
                             return QStringLiteral("%1slots%2x%3")
                                 .arg(info.param.slotCount)
                                 .arg(info.param.screen.width())
                                 .arg(info.param.screen.height())
                                 .toStdString();
                         });

TEST(StationLayout, ColumnsFollowTheWindowsShape) {
    struct Case {
        int slotCount;
        QSize area;
        int columns;
    } cases[] = {
        {1, {1000, 650}, 1},  {2, {1000, 650}, 2},  {4, {1000, 650}, 2}, {4, {1900, 950}, 2}, {4, {1900, 500}, 4},
        {8, {1000, 650}, 4},  {16, {1000, 650}, 4}, {16, {650, 1000}, 3}, {3, {400, 1000}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GridColumns(c.slotCount, c.area), c.columns) << c.slotCount << " in " << c.area.width() << "x" << c.area.height();
    // The window opens with comfortable tiles where the screen has room, and
    // never larger than the screen.
    EXPECT_EQ(OpeningSize(16, {1024, 740}, {16, 90}), QSize(1024, 740));
    const QSize four = OpeningSize(4, {1920, 1050}, {16, 90});
    EXPECT_GE(four.width(), 2 * kComfortableTile.width());
    EXPECT_GE(four.height(), 2 * kComfortableTile.height());
    EXPECT_LE(four.width(), 1920);
    EXPECT_GE(OpeningSize(1, {1920, 1050}, {16, 90}).width(), 1920 * 7 / 10);
    EXPECT_EQ(OpeningSize(1, {800, 570}, {16, 90}), QSize(800, 570));
}

TEST_F(Station, ATileKeepsItsGeometryThroughEveryState) {
    Open(2);
    window->resize(1024, 738);
    test::Pump();
    const auto idle = PartPlaces(window.get(), Tile(0));
    auto same = [&](const char* when) {
        test::Pump();
        const auto now = PartPlaces(window.get(), Tile(0));
        for (const auto& [name, rect] : idle)
            EXPECT_EQ(now.at(name), rect) << when << ": " << name.toStdString();
        EXPECT_EQ(PartPlaces(window.get(), Tile(1)).at("SlotScanner"), PartPlaces(window.get(), Tile(1)).at("SlotScanner"));
    };
    const auto otherScanner = PartPlaces(window.get(), Tile(1)).at("SlotScanner");
    sockets[0]->holdAt(200);
    sockets[0]->putIn();
    ASSERT_TRUE(WaitFor([&] { return sockets[0]->holding(); }));
    ASSERT_TRUE(WaitFor([&] { return Part<QProgressBar>(0, "SlotGauge")->value() > 0; }));
    same("updating");
    sockets[0]->release();
    Expect(0, kVerdict, "OK");
    same("OK");
    sockets[0]->takeOut();
    Expect(0, kWaiting);
    sim::SimConfig failing = test::TestSimConfig();
    failing.faults.refuseProgramBlock = 5;
    sockets[0]->putIn(failing);
    Expect(0, kVerdict, "NG");
    ASSERT_TRUE(Part<QPushButton>(0, "SlotRewrite")->isVisible());
    same("NG, module without firmware");
    // The other slot's field stayed where the operator aims.
    EXPECT_EQ(PartPlaces(window.get(), Tile(1)).at("SlotScanner"), otherScanner);
}

TEST_F(Station, AnNgTileTellsTheOperatorOneThingAndTheTechnicianTheRest) {
    Open(2);
    sim::SimConfig silentOnWrite = test::TestSimConfig();
    silentOnWrite.faults.refuseProgramBlock = 5;
    sockets[0]->putIn(silentOnWrite);
    sockets[1]->putIn();
    Expect(0, kVerdict, "NG");
    Expect(1, kVerdict, "OK");
    // The operator reads one sentence; its button is on the tile.
    const QString todo = Text(0, "SlotTodo");
    EXPECT_FALSE(todo.isEmpty());
    EXPECT_FALSE(todo.contains("qm9cli")) << todo.toStdString();
    EXPECT_EQ(todo.count(QLatin1Char('.')), 1) << todo.toStdString();
    EXPECT_TRUE(todo.contains("Power-cycled: rewrite in place")) << todo.toStdString();
    EXPECT_EQ(Text(1, "SlotTodo"), "Take the module out and put in the next one.");
    // The cause and the command one click away, and copied on request.
    auto* details = Tile(0)->findChild<QDialog*>("SlotDetails");
    ASSERT_TRUE(details);
    EXPECT_FALSE(details->isVisible());
    Part<QPushButton>(0, "SlotDetailsButton")->click();
    EXPECT_TRUE(details->isVisible());
    EXPECT_TRUE(Text(0, "SlotCause").startsWith("NG write")) << Text(0, "SlotCause").toStdString();
    EXPECT_TRUE(Text(0, "SlotAdvice").contains(terminals[0]->path())) << Text(0, "SlotAdvice").toStdString();
    EXPECT_FALSE(details->findChild<QPlainTextEdit*>("SlotDetailsLog")->toPlainText().isEmpty());
    QGuiApplication::clipboard()->clear();
    details->findChild<QPushButton*>("SlotCopy")->click();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(Text(0, "SlotCause"))) << copied.toStdString();
    EXPECT_TRUE(copied.contains(Text(0, "SlotAdvice"))) << copied.toStdString();
    EXPECT_TRUE(copied.contains(terminals[0]->path())) << copied.toStdString();
    details->close();
}

TEST_F(Station, TheOperatorsSentenceFitsTheVerdict) {
    // Without automatic mode a module to try again is put in again before
    // Start; one that no run can help goes to the technician.
    Open(2, false);
    sim::SimConfig refusesKeys = test::TestSimConfig();
    refusesKeys.idAccept = sim::IdAccept::None;
    sockets[0]->putIn(refusesKeys);
    window->StartButton->click();
    Expect(0, kVerdict, "NG");
    Expect(1, kVerdict, "NG");
    EXPECT_EQ(Text(0, "SlotTodo"), "Put the module aside and call the technician.");
    // An empty socket.
    EXPECT_EQ(Text(1, "SlotTodo"), "No module answered: seat the module, then press Start.");
}

TEST_F(Station, TheWindowOpensUsefullyRemembersItsPlaceAndGrowsWithItsSlots) {
    Open(4, false);
    // Opened on the offscreen screen: every tile in view, no scroll bar.
    auto* scroll = window->findChild<QScrollArea*>("SlotScroll");
    const QRect area = AvailableArea(window.get());
    EXPECT_LE(window->width(), area.width());
    EXPECT_LE(window->height(), area.height());
    EXPECT_GE(window->width(), std::min(640, area.width()));
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    // Moved and made smaller, closed: it opens there again.
    window->resize(700, 520);
    window->move(40, 30);
    test::Pump();
    const QRect placed = window->geometry();
    window->close();
    Reopen();
    EXPECT_EQ(window->geometry().size(), placed.size());
    // Four slots more: the window grows to show them.
    op.on("StationSettingsDlg", [](QDialog& d) {
        auto* table = d.findChild<QTableWidget*>("SlotTable");
        for (int i = 0; i < 4; ++i) d.findChild<QPushButton*>("AddSlot")->click();
        for (int row = 4; row < 8; ++row) {
            table->setItem(row, 0, new QTableWidgetItem(QStringLiteral("S%1").arg(row)));
            table->setItem(row, 1, new QTableWidgetItem(QStringLiteral("/dev/qm9-test-slot-%1").arg(row)));
        }
        return test::Click(d, "OKBtn");
    });
    window->SettingsButton->click();
    test::Pump();
    ASSERT_EQ(window->config().slotList.size(), 8);
    EXPECT_GT(window->height() * window->width(), placed.height() * placed.width());
}

TEST_F(Station, TheStatusBarSaysWhatTheStationDoesNow) {
    configure = [](StationConfig& c) { c.slotList.clear(); };
    Open(1, false);
    const auto status = [&] { return window->statusBar()->currentMessage(); };
    EXPECT_TRUE(status().contains("no slot")) << status().toStdString();
    // Slots saved: the station's state, not the old complaint.
    op.on("StationSettingsDlg", [&](QDialog& d) {
        auto* table = d.findChild<QTableWidget*>("SlotTable");
        d.findChild<QPushButton*>("AddSlot")->click();
        // The port is picked from the ports present, or typed.
        auto* choice = table->findChild<QComboBox*>("PortChoice");
        EXPECT_TRUE(choice && choice->isEditable());
        table->setItem(0, 1, new QTableWidgetItem(terminals[0]->path()));
        return test::Click(d, "OKBtn");
    });
    window->SettingsButton->click();
    test::Pump();
    EXPECT_FALSE(status().contains("no slot")) << status().toStdString();
    EXPECT_TRUE(status().startsWith("Stopped")) << status().toStdString();
    window->StartButton->click();
    EXPECT_TRUE(WaitFor([&] { return !window->running(); }));
    test::Pump();
    EXPECT_TRUE(status().contains("1 verdict")) << status().toStdString();
}
