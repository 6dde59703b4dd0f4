#pragma once

#include <QIcon>

class QTreeWidgetItem;

namespace tessel::manager {

// What a picture of the Manager means. Each window maps the image indexes
// of its own tables to these.
enum class Image {
    Folder,
    ServerLocal,
    ServerRemote,
    ServerReachable,
    ServerUnreachable,
    SystemTools,
    Logs,
    Events,
    Transactions,
    Queues,
    GatewayQueue,
    SmsQueue,
    Inbound,
    Outbound,
    Rules,
    UsersAndGroups,
    User,
    Group,
    NewUser,
    NewGroup,
    Configuration,
    Connectors,
    Accounts,
    Gateway,
    Sms,
    Logging,
    Database,
    Miscellaneous,
    Networks,
    Prefixes,
    Costs,
    Communications,
    Services,
    Service,
    Back,
    Properties,
    Refresh,
    Filter,
    Revive,
    Delete,
    Purge,
    ClearLog,
    New,
    Running,
    Stopped,
    Enabled,
    Disabled,
};

// From the desktop's icon theme (Adwaita where the desktop has none), or
// drawn here when neither has it.
QIcon managerIcon(Image image);
// The drawn picture alone, for windows and tests that must not depend on a theme.
QIcon drawnIcon(Image image);

// Shows a state cell's text ("Running", "Stopped", "Enabled", "Disabled",
// "Automatic", "Manual") with its state picture; other texts get none.
void showStateIcon(QTreeWidgetItem* item, int column);

// The navigation tree's image of a node: by its image index, or by its key
// where the table gives several meanings one index.
Image navImage(int index, const QString& key = QString());
// The generic list's row image indexes.
Image listImage(int index);

} // namespace tessel::manager
