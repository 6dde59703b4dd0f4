#pragma once

#include "common/data/dbfixture.h"
#include "manager/installsettings/settingsfixture.h"
#include "manager/routing/listeditor.h"
#include "platform/data/sqldataaccess.h"
#include "ui/support/doubles.h"

#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

// What the editors' tests share: a database with networks 5, 7 and 9 beside
// the reserved ones, the boxes answered by the test, and the list's rows.
namespace tessel::test {

class RoutingTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        exec(QStringLiteral("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES "
                            "(5, 'Five', 'NEW ZEALAND'), (7, 'Seven', 'NEW ZEALAND'), (9, 'Nine', 'AUSTRALIA')"));
    }

    // The installation's database becomes a server that does not answer
    // (the test's own direct connection stays).
    void loseDatabase()
    {
        writeDatabaseSetting(QStringLiteral("ConMethod"), QStringLiteral("1"));
        writeDatabaseSetting(QStringLiteral("ODBSQLServer"), QStringLiteral("127.0.0.1:1"));
        writeDatabaseSetting(QStringLiteral("ODBSQLDB"), QStringLiteral("gone"));
        SqlDataAccess::CloseCachedConnections();
    }

    // Texts of one column of every row of the editor's list.
    static QStringList listColumn(const routing::ListEditorDialog& dialog, int column)
    {
        QStringList texts;
        for (int row = 0; row < dialog.list()->topLevelItemCount(); ++row)
            texts.append(dialog.list()->topLevelItem(row)->text(column));
        return texts;
    }

    // The list's row whose column holds the text, -1 when none.
    static int rowOf(const routing::ListEditorDialog& dialog, int column, const QString& text)
    {
        return int(listColumn(dialog, column).indexOf(text));
    }

    // The one box shown since the last check, as "title|text".
    QString onlyBox()
    {
        QStringList all;
        for (const RecordingBoxes::Box& box : boxes.shown)
            all.append(box.title + QLatin1Char('|') + box.text);
        boxes.shown.clear();
        return all.size() == 1 ? all.first() : QStringLiteral("<%1 boxes: %2>").arg(all.size()).arg(all.join(" / "));
    }

    static QString focusName(QWidget* dialog)
    {
        QWidget* focus = dialog->focusWidget();
        // A combo box that takes text has its own line edit inside.
        while (focus && focus->objectName().isEmpty() && focus->parentWidget())
            focus = focus->parentWidget();
        return focus ? focus->objectName() : QString();
    }

    RecordingBoxes boxes;
};

} // namespace tessel::test
