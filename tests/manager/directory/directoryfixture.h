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

    // Exactly one opening, in the mode, for the owner (UserID or GroupID).
    void expectOne(int editMode, const char* ownerName, const char* owner) const
    {
        ASSERT_EQ(arguments_.size(), 1);
        EXPECT_EQ(arguments_[0].value(QStringLiteral("EditMode")).toInt(), editMode);
        EXPECT_EQ(arguments_[0].value(QString::fromLatin1(ownerName)).toString(), QString::fromLatin1(owner));
    }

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
