#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace tessel {

// The column names of a record set with their lookup by name, made once and
// shared by every record set of the same shape (the rows of one statement).
class RecordSetColumns {
public:
    explicit RecordSetColumns(QStringList names);

    const QStringList& names() const { return names_; }
    // The column of a name, without regard to case (the first of names that
    // differ only in case); -1 when there is none.
    qint32 find(const QString& name) const;

private:
    QStringList names_;
    QHash<QString, qint32> folded_; // lower-case name -> column
    // Names as spelled, where that spelling finds the same column: most
    // callers spell a name as the statement does, and need no lower-casing.
    QHash<QString, qint32> exact_;
    // The columns whose spelling is in exact_: a set of a few columns is
    // searched along its names rather than by hashing the name asked for.
    std::vector<bool> spelled_;
};

// The rows of a query, held in memory: the row count is known up front,
// fields are found by name (without regard to case) or by position, and a
// Null field is an invalid QVariant, distinct from empty text.
//
// A default-constructed record set is unopened: every use except IsOpen,
// State and Close fails with the closed-object ComError, as callers of an
// unopened set expect.
class RecordSet {
public:
    enum StateValue : qint32 { StateClosed = 0, StateOpen = 1 };

    RecordSet() = default;
    // An open set positioned on its first row (or at BOF and EOF when empty).
    // Each row holds one value per column.
    RecordSet(QStringList columns, QList<QVariantList> rows);
    // The rows one after another in one list, each `columns.size()` values
    // long; a short last row is padded with Nulls.
    struct RowMajor {};
    RecordSet(RowMajor, QStringList columns, QVariantList values);
    RecordSet(RowMajor, std::shared_ptr<const RecordSetColumns> columns, QVariantList values);
    ~RecordSet();
    RecordSet(const RecordSet&) = default;
    RecordSet& operator=(const RecordSet&) = default;
    RecordSet(RecordSet&&) = default;
    RecordSet& operator=(RecordSet&&) = default;

    // An empty list to fill for the RowMajor constructor, with the capacity
    // of a record set of this thread that has ended: a scan of a large queue
    // then needs no block of its own (a block that size comes from and goes
    // back to the system on each scan, faulting in every page).
    static QVariantList ReusableValues();

    bool IsOpen() const { return open_; }
    qint32 State() const { return open_ ? StateOpen : StateClosed; }
    void Close();

    // Rows visible through the filter.
    qint32 RecordCount() const;
    qint32 FieldCount() const;
    QString FieldName(qint32 index) const;
    bool HasField(const QString& name) const;

    bool Bof() const;
    bool Eof() const;
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();

    // Fields of the current row.
    QVariant Field(const QString& name) const;
    QVariant Field(qint32 index) const;
    void SetField(const QString& name, const QVariant& value);

    // "Name [ASC|DESC], ..." ; the empty text restores the original order.
    QString Sort() const;
    void SetSort(const QString& sort);

    // "Field = value [AND|OR Field <> value ...]" with values 'text' (quote
    // doubled inside), numbers, #date# or NULL; the empty text clears it.
    QString Filter() const;
    void SetFilter(const QString& filter);

private:
    struct Condition {
        qint32 column = -1;
        QString op;
        QVariant value; // invalid for NULL
    };
    // Clauses joined by OR, each a list of conditions joined by AND.
    using FilterExpr = QList<QList<Condition>>;

    void requireOpen() const;
    void requireCurrent() const;
    qint32 columnIndex(const QString& name) const;
    const QVariant* row(qint64 index) const { return values_.constData() + index * columns_.size(); }
    const QVariant* currentRow() const;
    void rebuildView();
    FilterExpr parseFilter(const QString& text) const;
    bool matches(const QVariant* row) const;

    bool open_ = false;
    QStringList columns_;
    std::shared_ptr<const RecordSetColumns> index_;
    // All rows in one block, row after row, so reading a row costs no
    // allocation of its own.
    QVariantList values_;
    qint64 rowCount_ = 0;
    std::vector<qint32> view_; // rows in view order
    qint64 pos_ = -1;           // -1 = BOF, view_.size() = EOF
    QString sort_;
    QList<QPair<qint32, bool>> sortKeys_; // column, descending
    QString filter_;
    FilterExpr filterExpr_;
};

using RecordSetPtr = std::shared_ptr<RecordSet>;

} // namespace tessel
