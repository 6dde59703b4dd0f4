#pragma once

#include <QHash>
#include <QString>
#include <QVariantMap>
#include <functional>

class QWidget;

// Dialogs opened by id ("frmConfDB", "frmUsers", "frmSendMessageU", ...),
// so that a program opens a dialog that another part of the system builds
// without knowing its class. Until an id is registered, opening it shows a
// plain placeholder dialog saying what will be there.
namespace tessel::ui {

// Shows the dialog modally; the arguments are the public values the opener
// sets first (lRecID, iUserType, bIsConnected, ...).
using DialogOpener = std::function<void(QWidget* parent, const QVariantMap& arguments)>;

class DialogRegistry {
public:
    static DialogRegistry& instance();

    void registerDialog(const QString& id, DialogOpener opener);
    bool isRegistered(const QString& id) const { return openers_.contains(id); }
    void open(const QString& id, QWidget* parent, const QVariantMap& arguments = {});

    // Replaces every opening (registered or not) with this one; tests record
    // what was opened instead of showing modal windows. Empty restores.
    void setInterceptor(std::function<void(const QString& id, const QVariantMap& arguments)> interceptor)
    {
        interceptor_ = std::move(interceptor);
    }

    // What the placeholder of a dialog not built yet says.
    static QString placeholderText(const QString& id);

private:
    QHash<QString, DialogOpener> openers_;
    std::function<void(const QString&, const QVariantMap&)> interceptor_;
};

} // namespace tessel::ui
