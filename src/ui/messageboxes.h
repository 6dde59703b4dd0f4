#pragma once

#include <QString>

class QWidget;

// Every message box of the windows goes through this interface, so that
// tests answer them instead of a person.
namespace tessel::ui {

enum class BoxIcon { Critical, Question, Exclamation, Information };
// YesNoDefaultNo: for a question whose Yes cannot be undone (deleting,
// clearing): Enter or a stray key press answers No.
enum class BoxButtons { Ok, OkCancel, YesNo, YesNoDefaultNo };
enum class BoxAnswer { Ok, Cancel, Yes, No };

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual BoxAnswer show(QWidget* parent, BoxIcon icon, const QString& title, const QString& text,
                           BoxButtons buttons = BoxButtons::Ok) = 0;
};

// Real modal boxes.
class QtMessageBoxes : public MessageBoxes {
public:
    BoxAnswer show(QWidget* parent, BoxIcon icon, const QString& title, const QString& text,
                   BoxButtons buttons) override;
};

// The text of the box that reports a command the Router did not take:
// "The <product> service does not appear to be running." (the Console's own
// link error says "Service").
QString notRunningText(bool capitalService = false);
QString unableToIssueTitle(const QString& program); // "<product> Manager: Unable to issue command"

} // namespace tessel::ui
