/*
 * Creates right-pane views by id from a table of makers. The constructor enters the built-in
 * views, other code adds its own through registerView, and create falls back to a placeholder
 * label for an id without a maker. The table belongs to a single shared instance.
 */
#include "manager/viewfactory.h"

#include "manager/genericview.h"
#include "manager/servicespanel.h"
#include "manager/shellview.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tessel::manager {

namespace {

class PlaceholderView : public ShellView {
public:
    PlaceholderView(const QString& id, ManagerShell& shell, QWidget* parent) : ShellView(id, shell, parent)
    {
        label_ = new QLabel(this);
        label_->setObjectName(QStringLiteral("lblPlaceholder"));
        label_->setWordWrap(true);
        label_->setAlignment(Qt::AlignCenter);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(label_);
        // kind() is still 0 here, so a queue view first says "a message queue". The text becomes
        // specific when refresh runs again after setKind.
        refresh();
    }
    void refresh() override { label_->setText(placeholderViewText(viewId(), kind())); }

private:
    QLabel* label_;
};

} // namespace

// An id not listed here appears in the sentence as it is.
QString placeholderViewText(const QString& id, int kind)
{
    QString what;
    if (id == QStringLiteral("frmLogs"))
        what = kind == 2 ? QStringLiteral("the transaction log") : QStringLiteral("the event log");
    else if (id == QStringLiteral("frmQueues")) {
        // The empty first entry lets kind index the table directly: 3 gives the SMS queue's
        // inbound items. A kind outside 1 to 4 takes the general wording.
        static const char* queues[] = {"", "the gateway queue's inbound items", "the gateway queue's outbound items",
                                       "the SMS queue's inbound items", "the SMS queue's outbound items"};
        what = QString::fromLatin1(kind >= 1 && kind <= 4 ? queues[kind] : "a message queue");
    } else if (id == QStringLiteral("frmRules"))
        what = kind == 2 ? QStringLiteral("the outbound business rules") : QStringLiteral("the inbound business rules");
    else if (id == QStringLiteral("frmAccounts"))
        what = QStringLiteral("the account sources");
    else if (id == QStringLiteral("frmLinkwells"))
        what = QStringLiteral("the connectors of the SMS transport service");
    else
        what = id;
    return QStringLiteral("This view will list %1. It is not available in this version yet.").arg(what);
}

// Built on first use, so registration works however early it is called.
ViewFactory& ViewFactory::instance()
{
    static ViewFactory factory;
    return factory;
}

ViewFactory::ViewFactory()
{
    registerView(QStringLiteral("frmGenericHandler"),
                 [](ManagerShell& shell, QWidget* parent) { return new GenericListView(shell, parent); });
    registerView(QStringLiteral("frmServices"),
                 [](ManagerShell& shell, QWidget* parent) { return new ServicesPanel(shell, parent); });
}

// A second registration under the same id replaces the first, built-in views included.
void ViewFactory::registerView(const QString& id, Maker maker) { makers_.insert(id, std::move(maker)); }

// An unknown id still yields a view. The result is a plain pointer: the parent widget owns it, or
// the caller if parent is null.
ShellView* ViewFactory::create(const QString& id, ManagerShell& shell, QWidget* parent) const
{
    if (const auto it = makers_.constFind(id); it != makers_.constEnd())
        return (*it)(shell, parent);
    return new PlaceholderView(id, shell, parent);
}

} // namespace tessel::manager
