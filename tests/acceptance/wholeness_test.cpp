// The wholeness check itself: each fault it looks for, in a window made to
// show it, is found; a window that fits passes.
#include "acceptance/wholeness.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace tessel::test {
namespace {

// A dialog of a line box and OK / Cancel, laid out: whole on any screen.
QDialog* plainDialog()
{
    // The dialog has no parent, so the caller owns it. Its children and layout go with it when it
    // is deleted.
    auto* dialog = new QDialog;
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLineEdit(dialog));
    layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog));
    return dialog;
}

// The line box made for two digits, the given width (-1: their width and a
// margin, no narrower than a line box shows a character in).
QDialog* twoDigitBox(int width)
{
    QDialog* d = plainDialog();
    auto* digits = d->findChild<QLineEdit*>();
    digits->setMaxLength(2);
    // The box is never set below its own minimum size hint, so a font or style with wide margins
    // cannot make the fitting case look squashed.
    const int fitting = qMax(digits->fontMetrics().horizontalAdvance(QStringLiteral("00")) + 12,
                             digits->minimumSizeHint().width());
    digits->setFixedWidth(width >= 0 ? width : fitting);
    return d;
}

// The dialog comes from a function because the table is built before main, when no QApplication
// exists and a widget cannot be made yet.
struct Case {
    const char* name;
    std::function<QDialog*()> make;
    // Matched as a substring, so a row can leave out pixel counts that depend on the font. The
    // test reads its first character, so it must not be null.
    const char* fault; // a part of the fault expected; empty: none
};

const Case kCases[] = {
    {"fits", [] { return plainDialog(); }, ""},
    {"wider than the screen",
     [] {
         QDialog* d = plainDialog();
         // The size set here leaves out the window frame. The expected 1404x304 is this size with
         // 2 px of frame on every side.
         d->resize(1400, 300);
         return d;
     },
     "frame 1404x304 is larger than the 1280x800 screen"},
    {"cannot be made small enough",
     [] {
         QDialog* d = plainDialog();
         // The layout passes this minimum on to the dialog, so no resizing can bring it within 800
         // px of height.
         d->findChild<QLineEdit*>()->setMinimumHeight(900);
         return d;
     },
     "does not fit the 1280x800 screen"},
    {"partly off the screen",
     [] {
         QDialog* d = plainDialog();
         // The size fits the screen and only the place is wrong: 1000 + 400 ends at 1400, past
         // 1280.
         d->setGeometry(1000, 100, 400, 200);
         return d;
     },
     "reaches past the 1280x800 screen"},
    {"OK outside the window",
     [] {
         // No layout here, as one would move the button back inside. The button spans 260 to 340
         // in a window 300 px wide, so 40 of its 80 px show.
         auto* d = new QDialog;
         d->resize(300, 200);
         (new QPushButton(QStringLiteral("&OK"), d))->setGeometry(260, 150, 80, 25);
         return d;
     },
     "QPushButton \"&OK\" at (260, 150) 80x25 shows only 40x25"},
    {"column past the list's width",
     [] {
         QDialog* d = plainDialog();
         auto* list = new QTreeWidget(d);
         list->setHeaderLabels({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
         // With 250 px each, the columns start at 0, 250 and 500. Only the third starts past the
         // 300 px the list is given below.
         for (int column = 0; column < 3; ++column)
             list->setColumnWidth(column, 250);
         list->setFixedWidth(300);
         d->layout()->addWidget(list);
         return d;
     },
     "column \"Three\" starts at 500 px"},
    {"box squashed",
     [] {
         QDialog* d = plainDialog();
         // A fixed width overrides the minimum the layout would otherwise keep for the box.
         d->findChild<QLineEdit*>()->setFixedWidth(20);
         return d;
     },
     "QLineEdit is 20 px wide, needs"},
    {"box for two digits at their width", [] { return twoDigitBox(-1); }, ""},
    {"box for two digits squashed", [] { return twoDigitBox(12); }, "QLineEdit is 12 px wide"},
    {"read-only box narrower than what it says",
     [] {
         QDialog* d = plainDialog();
         auto* box = d->findChild<QLineEdit*>();
         box->setReadOnly(true);
         // The box has no text of its own, so the placeholder is what it says and what its width
         // is measured against.
         box->setPlaceholderText(QStringLiteral("not set (Tools, System Options...)"));
         box->setFixedWidth(100);
         return d;
     },
     "is read-only and 100 px wide"},
    {"caption cut",
     [] {
         QDialog* d = plainDialog();
         auto* label = new QLabel(QStringLiteral("Retransmission attempts:"), d);
         label->setFixedWidth(50);
         d->layout()->addWidget(label);
         return d;
     },
     "QLabel is 50x"},
    {"box squashed on a tab not opened first",
     [] {
         auto* d = new QDialog;
         auto* tabs = new QTabWidget(d);
         // The first tab stays the current one, so the squashed box is on a hidden page and is
         // found only if the check turns to that tab.
         tabs->addTab(new QWidget, QStringLiteral("First"));
         auto* second = new QWidget;
         (new QHBoxLayout(second))->addWidget(new QLineEdit(second));
         second->findChild<QLineEdit*>()->setFixedWidth(10);
         tabs->addTab(second, QStringLiteral("Second"));
         (new QVBoxLayout(d))->addWidget(tabs);
         return d;
     },
     "on tab \"Second\": QLineEdit is 10 px wide"},
};

TEST(Wholeness, FindsEachFaultAndPassesAWholeWindow)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The expected texts name 1280x800, so on another screen the rows would fail for the wrong
    // reason.
    ASSERT_EQ(screen.size(), QSize(1280, 800));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> dialog(c.make());
        // Shown before the check, since the layout gives the widgets their final sizes only then.
        dialog->show();
        const QStringList faults = wholenessFaults(dialog.get(), screen);
        const QString all = faults.join(QLatin1Char('\n'));
        // A row without a fault must give an empty list. Any other row needs its text somewhere in
        // the list, and further faults do not fail it.
        if (*c.fault == '\0')
            EXPECT_TRUE(faults.isEmpty()) << all.toStdString();
        else
            EXPECT_TRUE(all.contains(QLatin1String(c.fault))) << all.toStdString();
    }
}

} // namespace
} // namespace tessel::test
