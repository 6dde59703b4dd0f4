#pragma once

#include "manager/installsettings/settingsfixture.h"
#include "ui/dialogregistry.h"
#include "ui/support/doubles.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QList>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>
#include <QVariantMap>

// What the editors' tests share: the openings of the membership editor
// recorded instead of shown, and a field entered as the operator would.
namespace tessel::test {

class MembershipOpenings {
public:
    MembershipOpenings()
    {
        ui::DialogRegistry::instance().setInterceptor([this](const QString& id, const QVariantMap& arguments) {
            if (id == QLatin1String("frmUsersGroups"))
                arguments_.append(arguments);
        });
    }
    ~MembershipOpenings() { ui::DialogRegistry::instance().setInterceptor(nullptr); }
    MembershipOpenings(const MembershipOpenings&) = delete;
    MembershipOpenings& operator=(const MembershipOpenings&) = delete;

    const QList<QVariantMap>& arguments() const { return arguments_; }

private:
    QList<QVariantMap> arguments_;
};

// The editor's only membership: Remove answered No keeps it; answered Yes
// removes it from the store at once, empties the list and disables Remove.
inline void expectRemovedAtOnce(QWidget* dialog, RecordingBoxes& boxes, const char* listName,
                                const std::function<void()>& remove, const std::function<qint64()>& memberships)
{
    boxes.answerYes = false;
    remove();
    EXPECT_EQ(memberships(), 1);
    boxes.answerYes = true;
    remove();
    EXPECT_EQ(memberships(), 0);
    EXPECT_EQ(control<QTreeWidget>(dialog, listName)->topLevelItemCount(), 0);
    EXPECT_FALSE(control<QPushButton>(dialog, "cmdRemove")->isEnabled());
}

inline void enter(QWidget* box)
{
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(box, &in);
}

} // namespace tessel::test
