/*
 * Checks the Manager's rules without a window or a Router: which navigator nodes and list rows
 * exist in local and remote mode, where a row leads, how wide columns become, and how status lines
 * and start modes are read. The functions are called directly with tables of inputs, so no event
 * loop is needed. Only QueryRotation carries state from one call to the next.
 */
#include "manager/listkinds.h"
#include "manager/navmodel.h"
#include "manager/servicesmodel.h"

#include <gtest/gtest.h>

using namespace tessel::manager;

namespace {

QStringList keys(const QList<NavNode>& nodes)
{
    QStringList result;
    for (const NavNode& node : nodes)
        result.append(node.key);
    return result;
}

TEST(NavModel, RemoteModeBuildsNineteenNodesWithoutTheServerBranches)
{
    const QList<NavNode> remote = buildNavNodes(true);
    // The local tree runs from N0 to N30. Remote mode drops N12 to N14, N20 to N24 and N27 to N30,
    // twelve nodes, which leaves 19; the keys are not renumbered.
    EXPECT_EQ(keys(remote), (QStringList{"N0", "N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8", "N9", "N10", "N11",
                                         "N15", "N16", "N17", "N18", "N19", "N25", "N26"}));
    EXPECT_EQ(remote[0].caption, QStringLiteral("Tessel:Server (Remote)"));
    EXPECT_EQ(remote[0].image, kRootImageRemote);
    EXPECT_EQ(expandedAtStart(true), (QList<QString>{"N0", "N1", "N2", "N5", "N6", "N9", "N15"}));

    const QList<NavNode> local = buildNavNodes(false);
    EXPECT_EQ(local.size(), 31);
    EXPECT_EQ(local[0].caption, QStringLiteral("Tessel:Server (Local)"));
    EXPECT_EQ(local[0].image, kRootImageLocal);
    // N15 starts open in remote mode only.
    EXPECT_FALSE(expandedAtStart(false).contains(QStringLiteral("N15")));
}

TEST(NavModel, PathRunsFromTheRootWithASlashAfterEachCaption)
{
    EXPECT_EQ(navPath(buildNavNodes(false), QStringLiteral("N10")),
              QStringLiteral("Tessel:Server (Local)/System Tools/Queue Manager/SMS Queue/Inbound/"));
    EXPECT_EQ(navPath(buildNavNodes(false), QStringLiteral("N0")), QStringLiteral("Tessel:Server (Local)/"));
}

QStringList texts(int kind, bool remote)
{
    QStringList result;
    for (const ListRow& row : listRows(kind, remote))
        result.append(row.text);
    return result;
}

TEST(ListKinds, RemoteModeLeavesOutTheLocalRows)
{
    EXPECT_EQ(texts(0, true), (QStringList{"System Tools", "Configuration"}));
    EXPECT_EQ(texts(1, true), (QStringList{"Log Viewer", "Queue Manager", "Local Users and Groups"}));
    EXPECT_EQ(texts(11, true), (QStringList{"Database", "Miscellaneous"}));
    EXPECT_EQ(texts(16, true), (QStringList{"Networks", "Prefixes", "Costs"}));
    EXPECT_EQ(texts(15, true), QStringList{QStringLiteral("Database Configuration  (Remote)")});
    EXPECT_EQ(texts(16, false).size(), 4);
    // Remote mode shows kind 16 in place of kind 14; local mode keeps 14.
    EXPECT_EQ(effectiveListKind(14, true), 16);
    EXPECT_EQ(effectiveListKind(14, false), 14);
    EXPECT_TRUE(listRows(17, false).isEmpty());
}

TEST(ListKinds, OpeningRowsByPosition)
{
    // Positions count from 1 over the rows shown in that mode, so row 3 of kind 1 leads to N15
    // remotely but to N12 locally. A row leads to a node or to a dialog, and the last case leads
    // to neither.
    struct Case {
        int kind, position;
        bool remote;
        const char* node;
        const char* dialog;
    };
    const Case cases[] = {
        {0, 3, false, "N27", ""},      {1, 3, true, "N15", ""},           {1, 3, false, "N12", ""},
        {11, 1, true, "N25", ""},      {11, 2, true, "N24", ""},          {11, 1, false, "N20", ""},
        {5, 1, false, "N10", ""},      {13, 2, false, "", "frmConfGWFileQ"}, {16, 4, false, "", "frmConfComms"},
        {15, 1, false, "", "frmConfDB"}, {2, 3, false, "", ""},
    };
    for (const Case& c : cases) {
        const OpenTarget target = openTarget(c.kind, c.position, c.remote);
        EXPECT_EQ(target.nodeKey, QString::fromLatin1(c.node)) << c.kind << "/" << c.position;
        EXPECT_EQ(target.dialog, QString::fromLatin1(c.dialog)) << c.kind << "/" << c.position;
    }
}

TEST(ListKinds, ColumnWidthsNeverGoNegative)
{
    // The first column uses up all 126 pixels, so the others must stop at 0 instead of taking a
    // negative remainder.
    EXPECT_EQ(columnWidths(9, 126, 5), (QList<int>{126, 0, 0, 0, 0})); // 1900 twips
    EXPECT_EQ(columnWidths(13, 400, 2), (QList<int>{200, 200}));
    EXPECT_EQ(columnWidths(3, 400, 1), QList<int>{400});
    EXPECT_GE(columnWidths(10, 10, 4)[3], 0);
}

TEST(ServicesModel, StatusReplies)
{
    // Row 0 means the line is no status reply. Names match in any case, only services 1 to 3
    // exist, and a reply without a value counts as not running.
    struct Case {
        const char* line;
        int row;
        bool running;
    };
    const Case cases[] = {
        {"RESPONSE:Service1Status:1", 1, true},
        {"response:service2status:0", 2, false},
        {"RESPONSE:Service3Status", 3, false},
        {"RESPONSE:Service1Status:1\r", 1, false}, // the value is "1" and a carriage return
        {"RESPONSE:Service4Status:1", 0, false},
        {"CONTROL:Ping", 0, false},
        {"RESPONSE", 0, false},
        {"", 0, false},
    };
    for (const Case& c : cases) {
        const StatusReply reply = parseStatusReply(QString::fromLatin1(c.line));
        EXPECT_EQ(reply.row, c.row) << c.line;
        EXPECT_EQ(reply.running, c.running) << c.line;
    }
    EXPECT_TRUE(isQuitLine(QStringLiteral("control:quit")));
    EXPECT_FALSE(isQuitLine(QStringLiteral("CONTROL:Ping")));
}

TEST(ServicesModel, StartModesAndRotation)
{
    EXPECT_EQ(startModeText(QStringLiteral("1")), QStringLiteral("Automatic"));
    // Any of these numbers other than 0 means Automatic; empty text and words are no number and
    // give Manual.
    EXPECT_EQ(startModeText(QStringLiteral("2")), QStringLiteral("Automatic"));
    EXPECT_EQ(startModeText(QStringLiteral("0")), QStringLiteral("Manual"));
    EXPECT_EQ(startModeText(QString()), QStringLiteral("Manual"));
    EXPECT_EQ(startModeText(QStringLiteral("yes")), QStringLiteral("Manual"));
    QueryRotation rotation;
    QList<int> asked;
    for (int i = 0; i < 5; ++i)
        asked.append(rotation.next());
    // The rotation starts at 1 and wraps after 3.
    EXPECT_EQ(asked, (QList<int>{1, 2, 3, 1, 2}));
    EXPECT_FALSE(startStopFor(QStringLiteral("Running")).start);
    // A service in an unknown state can still be told to stop, whereas a text that is no state at
    // all is reported as not known.
    EXPECT_TRUE(startStopFor(QStringLiteral("Unknown")).stop);
    EXPECT_FALSE(startStopFor(QStringLiteral("odd")).known);
}

} // namespace
