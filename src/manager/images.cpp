/*
 * Supplies the icons of the lists, the tree and the toolbars. managerIcon asks the desktop's icon
 * theme first and falls back to a small picture painted here, so an image has an icon even without
 * a theme. One table, look, gives the theme name, colour and letter that both ways draw on.
 * navImage and listImage turn the numbers used by tree nodes and list rows into an Image, and
 * showStateIcon does the same for state words in a cell.
 */
#include "manager/images.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTreeWidgetItem>

namespace tessel::manager {

namespace {

// Describes one image for both routes: the name for the theme lookup, the rest for the painter.
struct Look {
    const char* themeName;
    QColor colour; // of the drawn picture
    QChar letter;  // on the drawn picture; none for the drawn shapes
};

// The switch has no default, which lets compilers warn when a new Image lacks an entry. Several
// images may share a theme name, as Queues-like pairs do: GatewayQueue and Gateway both use
// mail-send and differ only in the drawn colour.
Look look(Image image)
{
    switch (image) {
    case Image::Folder: return {"folder", QColor(0xc9, 0x9a, 0x2e), {}};
    case Image::ServerLocal: return {"computer", QColor(0x44, 0x6e, 0x9b), QLatin1Char('S')};
    case Image::ServerRemote: return {"network-workgroup", QColor(0x44, 0x6e, 0x9b), QLatin1Char('R')};
    case Image::ServerReachable: return {"network-idle", QColor(0x2e, 0x8b, 0x57), QLatin1Char('S')};
    case Image::ServerUnreachable: return {"network-offline", QColor(0xb2, 0x22, 0x22), QLatin1Char('S')};
    case Image::SystemTools: return {"applications-system", QColor(0x55, 0x55, 0x55), QLatin1Char('T')};
    case Image::Logs: return {"text-x-generic", QColor(0x60, 0x60, 0x90), QLatin1Char('L')};
    case Image::Events: return {"dialog-information", QColor(0x34, 0x65, 0xa4), QLatin1Char('i')};
    case Image::Transactions: return {"mail-send-receive", QColor(0x34, 0x65, 0xa4), QLatin1Char('T')};
    case Image::Queues: return {"mail-unread", QColor(0x8f, 0x59, 0x02), QLatin1Char('Q')};
    case Image::GatewayQueue: return {"mail-send", QColor(0x8f, 0x59, 0x02), QLatin1Char('@')};
    case Image::SmsQueue: return {"phone", QColor(0x8f, 0x59, 0x02), QLatin1Char('#')};
    case Image::Inbound: return {"go-down", QColor(0x2e, 0x8b, 0x57), QChar(0x2193)};
    case Image::Outbound: return {"go-up", QColor(0x34, 0x65, 0xa4), QChar(0x2191)};
    case Image::Rules: return {"preferences-other", QColor(0x75, 0x50, 0x7b), QLatin1Char('R')};
    case Image::UsersAndGroups: return {"system-users", QColor(0x4e, 0x9a, 0x06), QLatin1Char('U')};
    case Image::User: return {"avatar-default", QColor(0x4e, 0x9a, 0x06), QLatin1Char('u')};
    case Image::Group: return {"system-users", QColor(0x4e, 0x9a, 0x06), QLatin1Char('G')};
    case Image::NewUser: return {"contact-new", QColor(0x4e, 0x9a, 0x06), QLatin1Char('+')};
    case Image::NewGroup: return {"list-add", QColor(0x4e, 0x9a, 0x06), QLatin1Char('+')};
    case Image::Configuration: return {"preferences-system", QColor(0x55, 0x57, 0x53), QLatin1Char('C')};
    case Image::Connectors: return {"network-wired", QColor(0x55, 0x57, 0x53), QLatin1Char('K')};
    case Image::Accounts: return {"x-office-address-book", QColor(0x55, 0x57, 0x53), QLatin1Char('A')};
    case Image::Gateway: return {"mail-send", QColor(0x34, 0x65, 0xa4), QLatin1Char('@')};
    case Image::Sms: return {"modem", QColor(0x34, 0x65, 0xa4), QLatin1Char('#')};
    case Image::Logging: return {"text-x-script", QColor(0x60, 0x60, 0x90), QLatin1Char('L')};
    case Image::Database: return {"drive-harddisk", QColor(0x55, 0x57, 0x53), QLatin1Char('D')};
    case Image::Miscellaneous: return {"emblem-system", QColor(0x55, 0x57, 0x53), QLatin1Char('M')};
    case Image::Networks: return {"network-workgroup", QColor(0x34, 0x65, 0xa4), QLatin1Char('N')};
    case Image::Prefixes: return {"x-office-spreadsheet", QColor(0x34, 0x65, 0xa4), QLatin1Char('P')};
    case Image::Costs: return {"x-office-spreadsheet", QColor(0x34, 0x65, 0xa4), QLatin1Char('$')};
    case Image::Communications: return {"network-transmit-receive", QColor(0x34, 0x65, 0xa4), QLatin1Char('C')};
    case Image::Services: return {"system-run", QColor(0x55, 0x57, 0x53), QLatin1Char('S')};
    case Image::Service: return {"application-x-executable", QColor(0x55, 0x57, 0x53), QLatin1Char('s')};
    case Image::Back: return {"go-previous", QColor(0x34, 0x65, 0xa4), QChar(0x2190)};
    case Image::Properties: return {"document-properties", QColor(0x55, 0x57, 0x53), QLatin1Char('P')};
    case Image::Refresh: return {"view-refresh", QColor(0x2e, 0x8b, 0x57), QChar(0x21bb)};
    case Image::Filter: return {"edit-find", QColor(0x55, 0x57, 0x53), QLatin1Char('F')};
    case Image::Revive: return {"edit-redo", QColor(0x2e, 0x8b, 0x57), QChar(0x21ba)};
    case Image::Delete: return {"edit-delete", QColor(0xb2, 0x22, 0x22), QChar(0x00d7)};
    case Image::Purge: return {"edit-clear-all", QColor(0xb2, 0x22, 0x22), QLatin1Char('P')};
    case Image::ClearLog: return {"edit-clear", QColor(0xb2, 0x22, 0x22), QLatin1Char('C')};
    case Image::New: return {"document-new", QColor(0x2e, 0x8b, 0x57), QLatin1Char('+')};
    case Image::Running: return {"media-playback-start", QColor(0x2e, 0x8b, 0x57), {}};
    case Image::Stopped: return {"media-playback-stop", QColor(0xb2, 0x22, 0x22), {}};
    case Image::Enabled: return {"emblem-default", QColor(0x2e, 0x8b, 0x57), {}};
    case Image::Disabled: return {"emblem-unreadable", QColor(0x88, 0x88, 0x88), {}};
    }
    // Reached only by a value outside the listed images; it yields a grey look without a letter.
    return {"folder", Qt::gray, {}};
}

// The shapes for the states, a letter on a disc for the rest.
void draw(QPainter& painter, Image image, const Look& how)
{
    // The half-pixel offset lets the one-pixel outline fill whole pixels: centred on 1.5 it covers
    // 1 to 2, and at the far edge, 14.5, it covers 14 to 15, inside the 16-pixel picture.
    const QRectF box(1.5, 1.5, 13, 13);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(how.colour.darker(130));
    painter.setBrush(how.colour);
    switch (image) {
    case Image::Running: {
        QPainterPath triangle;
        triangle.moveTo(3, 2);
        triangle.lineTo(14, 8);
        triangle.lineTo(3, 14);
        triangle.closeSubpath();
        painter.drawPath(triangle);
        return;
    }
    case Image::Stopped: painter.drawRect(QRectF(3, 3, 10, 10)); return;
    case Image::Enabled:
        // Open lines are not filled, so the thick pen in the full colour replaces the thin dark
        // outline set above. The same holds for the cross of Disabled.
        painter.setPen(QPen(how.colour, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({{2.5, 8.5}, {6.5, 12.5}, {13.5, 3.5}}));
        return;
    case Image::Disabled:
        painter.setPen(QPen(how.colour, 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        painter.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        return;
    case Image::Folder:
        // The body reaches from 4.5 to 13.5 in height; the tab drawn next ends at 4.5 and so sits
        // right on its upper edge.
        painter.drawRect(QRectF(1.5, 4.5, 13, 9));
        painter.drawRect(QRectF(1.5, 2.5, 5, 2));
        return;
    default: break;
    }
    // Only images with a letter are expected here; the folder and the four states, which have
    // none, have already returned.
    painter.drawEllipse(box);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    // A size in pixels keeps the letter inside the 13-pixel disc whatever the screen's font
    // resolution is.
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter, QString(how.letter));
}

// Sets a fallback theme when none is set or only hicolor is; any other fallback the desktop has
// chosen is kept.
void useAdwaitaWhereTheDesktopHasNoTheme()
{
    // The static's initialiser runs a single time, so later calls cost nothing and do not override
    // a fallback set in the meantime.
    static const bool once = [] {
        const QString fallback = QIcon::fallbackThemeName();
        if (fallback.isEmpty() || fallback == QStringLiteral("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    Q_UNUSED(once);
}

} // namespace

// Paints the picture on first use and keeps it by image number for the rest of the run. It works
// with pixmaps and an unguarded static cache, so it belongs on the GUI thread.
QIcon drawnIcon(Image image)
{
    static QHash<int, QIcon> drawn;
    const auto found = drawn.constFind(int(image));
    if (found != drawn.constEnd())
        return *found;
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined contents; without this the area around the shape would show them.
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is made into an icon, so the painting
        // is finished by then.
        QPainter painter(&pixmap);
        draw(painter, image, look(image));
    }
    const QIcon icon(pixmap);
    drawn.insert(int(image), icon);
    return icon;
}

QIcon managerIcon(Image image)
{
    // Must come before the lookup, or the first icons would be searched for without the fallback
    // theme.
    useAdwaitaWhereTheDesktopHasNoTheme();
    // The theme is asked on each call and the result is not kept here. A name that no theme knows
    // gives a null icon, and the drawn one is used.
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(look(image).themeName));
    return themed.isNull() ? drawnIcon(image) : themed;
}

// Picks the icon from the text already in the cell, so set the text before calling. The match is
// exact, including case; an unknown or empty text removes an icon left from an earlier state.
void showStateIcon(QTreeWidgetItem* item, int column)
{
    // Service start types share the pictures of the switches: Automatic looks like Enabled, Manual
    // like Disabled.
    static const QHash<QString, Image> states{
        {QStringLiteral("Running"), Image::Running},    {QStringLiteral("Stopped"), Image::Stopped},
        {QStringLiteral("Enabled"), Image::Enabled},    {QStringLiteral("Automatic"), Image::Enabled},
        {QStringLiteral("Disabled"), Image::Disabled}, {QStringLiteral("Manual"), Image::Disabled}};
    const auto state = states.constFind(item->text(column));
    item->setIcon(column, state == states.constEnd() ? QIcon() : managerIcon(*state));
}

// The key is tested before the index. With index 17, key N18 gives Group and N26 Miscellaneous,
// while a key not named here gives UsersAndGroups.
Image navImage(int index, const QString& key)
{
    // Users, groups and the miscellaneous settings share one index.
    if (key == QLatin1String("N16") || key == QLatin1String("N17"))
        return Image::User;
    if (key == QLatin1String("N18"))
        return Image::Group;
    if (key == QLatin1String("N26"))
        return Image::Miscellaneous;
    switch (index) {
    case 2: return Image::SystemTools;
    case 3: return Image::Logs;
    case 4: return Image::Events;
    case 26: return Image::Transactions;
    case 5: return Image::Queues;
    case 7: return Image::GatewayQueue;
    case 6: return Image::SmsQueue;
    case 13:
    case 15:
    case 25: return Image::Inbound;
    case 14:
    case 16:
    case 24: return Image::Outbound;
    case 12: return Image::Rules;
    case 10: return Image::UsersAndGroups;
    case 17: return Image::UsersAndGroups;
    case 22: return Image::Configuration;
    case 27: return Image::Connectors;
    case 28: return Image::Accounts;
    case 29: return Image::Gateway;
    case 30: return Image::Sms;
    case 21: return Image::Logging;
    case 23: return Image::Database;
    case 8: return Image::Services;
    case 9: return Image::Service;
    case 18: return Image::ServerLocal;
    case 19: return Image::ServerReachable;
    case 20: return Image::ServerUnreachable;
    case 31: return Image::ServerRemote;
    // Indexes without a case, such as 1 or 11, get the folder.
    default: return Image::Folder;
    }
}

// Numbers the pictures of list rows, a different scheme from navImage: 7 is Database here but
// GatewayQueue there. The two must not be mixed up; GenericListView::addRows uses this one.
Image listImage(int index)
{
    switch (index) {
    case 6: return Image::User;
    case 7: return Image::Database;
    case 10:
    case 23: return Image::Inbound;
    case 11:
    case 24: return Image::Outbound;
    case 12: return Image::SystemTools;
    case 13: return Image::Configuration;
    case 14: return Image::Services;
    case 15: return Image::Logging;
    case 16: return Image::Queues;
    case 17: return Image::Rules;
    case 18: return Image::UsersAndGroups;
    case 19: return Image::Logs;
    case 20: return Image::Events;
    case 21: return Image::GatewayQueue;
    case 22: return Image::SmsQueue;
    case 25: return Image::Inbound;
    case 26: return Image::Outbound;
    case 27: return Image::Communications;
    case 28: return Image::Connectors;
    case 29: return Image::Accounts;
    case 30: return Image::Gateway;
    case 31: return Image::Sms;
    case 32: return Image::Service;
    case 36: return Image::Networks;
    case 37: return Image::Prefixes;
    case 38: return Image::Costs;
    case 39: return Image::Transactions;
    // Gaps in the numbering, such as 33 to 35, fall back to the folder as well.
    default: return Image::Folder;
    }
}

} // namespace tessel::manager
