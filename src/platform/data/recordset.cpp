/*
 * Keeps a result as one flat block of values, row after row, and shows it through view_, the
 * numbers of the rows that pass the filter, in sort order. The cursor pos_ is a place in view_,
 * not a row number: -1 is before the first row and the view's size is past the last. Sort and
 * filter texts are parsed into column indexes first, then rebuildView() applies them and puts the
 * cursor on the first row. Misuse and unknown names are raised as ComError. A set that ends hands
 * its value block to a spare kept per thread, which ReusableValues() gives out again.
 */
#include "platform/data/recordset.h"

#include "platform/data/dataerrors.h"

#include <algorithm>
#include <utility>

namespace tessel {

namespace {

[[noreturn]] void fail(qint32 number, const QString& description)
{
    throw ComError(number, dataerror::sourceRecordset(), description);
}

[[noreturn]] void failArgument(const QString& detail)
{
    fail(dataerror::InvalidArgument,
         QStringLiteral("Arguments are of the wrong type, are out of acceptable range, or are in "
                        "conflict with one another. %1")
             .arg(detail));
}

// Judges the stored type, not the content: Bool counts as a number, while a text such as "12" does
// not.
bool isNumericType(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Numbers compare as numbers, everything else as text without regard to case
// (ties broken by case so the order is total). Nulls come first.
int compareValues(const QVariant& a, const QVariant& b)
{
    const bool na = isNull(a), nb = isNull(b);
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    if (isNumericType(a) && isNumericType(b)) {
        // Two integers are compared as 64-bit integers because a double can't tell large
        // neighbours apart: 9007199254740992 and 9007199254740993 would come out equal.
        if (a.metaType().id() != QMetaType::Double && b.metaType().id() != QMetaType::Double
            && a.metaType().id() != QMetaType::Float && b.metaType().id() != QMetaType::Float) {
            const qlonglong x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const QString sa = a.toString(), sb = b.toString();
    const int c = sa.compare(sb, Qt::CaseInsensitive);
    if (c != 0)
        return c;
    return sa.compare(sb, Qt::CaseSensitive);
}

// Takes off one outer pair, after trimming: " [Order Date] " gives "Order Date". A bracket on one
// side alone stays part of the name.
QString stripBrackets(QString name)
{
    name = name.trimmed();
    if (name.size() >= 2 && name.front() == u'[' && name.back() == u']')
        name = name.mid(1, name.size() - 2);
    return name;
}

// The value block of the last record set that ended on this thread, emptied,
// kept for the next one up to a bound.
constexpr qsizetype kMaxSpareValues = qsizetype(1) << 20;
thread_local QVariantList spareValues;

void keepSpare(QVariantList&& values)
{
    // clear() preserves the capacity just for an unshared list, so a block that another list still
    // shares is passed over. So is one that is too large or no larger than the spare already held;
    // a list without a block has capacity 0 and therefore never replaces the spare.
    if (!values.isDetached() || values.capacity() > kMaxSpareValues || values.capacity() <= spareValues.capacity())
        return;
    values.clear();
    spareValues = std::move(values);
}

} // namespace

// For the columns "Id", "ID", "Name", folded_ holds id=0 and name=2, exact_ holds Id=0 and Name=2,
// and spelled_ is true, false, true. A later column that differs from an earlier one in case
// alone, or not at all, is thus reachable by index but not by name.
RecordSetColumns::RecordSetColumns(QStringList names) : names_(std::move(names))
{
    folded_.reserve(names_.size());
    for (qint32 i = 0; i < names_.size(); ++i) {
        // The first of a name is kept (emplace would replace it).
        if (QString folded = names_[i].toLower(); !folded_.contains(folded))
            folded_.insert(std::move(folded), i);
    }
    exact_.reserve(names_.size());
    spelled_.assign(size_t(names_.size()), false);
    for (qint32 i = 0; i < names_.size(); ++i)
        if (folded_.value(names_[i].toLower()) == i) {
            exact_.emplace(names_[i], i);
            spelled_[size_t(i)] = true;
        }
}

// Tries the exact spelling first, by a scan for up to 24 columns and through the hash beyond that,
// then the lower-case spelling. Both routes must give the same answer, which is why the scan skips
// columns not marked in spelled_. Gives -1 when no column has the name.
qint32 RecordSetColumns::find(const QString& name) const
{
    constexpr qsizetype kScannedColumns = 24;
    if (names_.size() <= kScannedColumns) {
        // Names of other lengths are passed over without a comparison.
        for (qint32 i = 0; i < names_.size(); ++i)
            if (spelled_[size_t(i)] && names_[i].size() == name.size() && names_[i] == name)
                return i;
    } else if (const auto it = exact_.constFind(name); it != exact_.constEnd()) {
        return *it;
    }
    return folded_.value(name.toLower(), -1);
}

// Hands over the spare and leaves an empty list behind, so two callers on a thread never get the
// same block.
QVariantList RecordSet::ReusableValues() { return std::exchange(spareValues, QVariantList()); }

RecordSet::~RecordSet() { keepSpare(std::move(values_)); }

RecordSet::RecordSet(QStringList columns, QList<QVariantList> rows)
    : open_(true), columns_(std::move(columns)), index_(std::make_shared<const RecordSetColumns>(columns_)),
      rowCount_(rows.size())
{
    const qsizetype width = columns_.size();
    values_.reserve(rowCount_ * width);
    for (const QVariantList& r : rows) {
        // Each row is brought to the column count, which the row offsets rely on: with three
        // columns, a row of two values gets a null third one and a row of four loses its last.
        for (qsizetype c = 0; c < width; ++c)
            values_.append(c < r.size() ? r[c] : QVariant());
    }
    rebuildView();
}

RecordSet::RecordSet(RowMajor, QStringList columns, QVariantList values)
    : RecordSet(RowMajor{}, std::make_shared<const RecordSetColumns>(std::move(columns)), std::move(values))
{
}

// columns_ must be initialised before index_, which moves the pointer away. Members are
// initialised in the order of their declaration in the class, whatever the order written here, so
// keep that order there.
RecordSet::RecordSet(RowMajor, std::shared_ptr<const RecordSetColumns> columns, QVariantList values)
    : open_(true), columns_(columns->names()), index_(std::move(columns)), values_(std::move(values))
{
    const qsizetype width = columns_.size();
    if (width == 0) {
        values_.clear();
    } else {
        // Rounds up so that an incomplete last row still counts: 7 values in 3 columns give (7 +
        // 2) / 3 = 3 rows, and resize() fills the block to 9 with nulls. The width of 0 is handled
        // apart because it can't be divided by.
        rowCount_ = (values_.size() + width - 1) / width;
        values_.resize(rowCount_ * width);
    }
    rebuildView();
}

// Closing a closed set raises ObjectClosed. Afterwards index_ is null, so methods must call
// requireOpen() before they look up a column.
void RecordSet::Close()
{
    requireOpen();
    open_ = false;
    columns_.clear();
    index_.reset();
    // The exchange leaves values_ without a block, so the destructor later has nothing more to
    // hand on.
    keepSpare(std::exchange(values_, QVariantList()));
    rowCount_ = 0;
    view_.clear();
    pos_ = -1;
    sort_.clear();
    sortKeys_.clear();
    filter_.clear();
    filterExpr_.clear();
}

void RecordSet::requireOpen() const
{
    if (!open_)
        fail(error::ObjectClosed, QStringLiteral("Operation is not allowed when the object is closed."));
}

void RecordSet::requireCurrent() const
{
    requireOpen();
    if (pos_ < 0 || pos_ >= qint64(view_.size()))
        fail(dataerror::NoCurrentRecord,
             QStringLiteral("Either BOF or EOF is True, or the current record has been deleted. "
                            "Requested operation requires a current record."));
}

// Uses index_ without checking it; callers make sure that the set is open.
qint32 RecordSet::columnIndex(const QString& name) const
{
    const qint32 column = index_->find(name);
    if (column < 0)
        fail(dataerror::ItemNotFound,
             QStringLiteral("Item cannot be found in the collection corresponding to the requested "
                            "name or ordinal (%1).")
                 .arg(name));
    return column;
}

// Counts the rows that pass the filter, not all those stored.
qint32 RecordSet::RecordCount() const
{
    requireOpen();
    return qint32(view_.size());
}

qint32 RecordSet::FieldCount() const
{
    requireOpen();
    return qint32(columns_.size());
}

QString RecordSet::FieldName(qint32 index) const
{
    requireOpen();
    if (index < 0 || index >= columns_.size())
        fail(dataerror::ItemNotFound,
             QStringLiteral("Item cannot be found in the collection corresponding to the requested "
                            "name or ordinal (%1).")
                 .arg(index));
    return columns_[index];
}

bool RecordSet::HasField(const QString& name) const
{
    requireOpen();
    return index_->find(name) >= 0;
}

// An empty view is both Bof and Eof, wherever the cursor stands.
bool RecordSet::Bof() const
{
    requireOpen();
    return view_.empty() || pos_ < 0;
}

bool RecordSet::Eof() const
{
    requireOpen();
    return view_.empty() || pos_ >= qint64(view_.size());
}

void RecordSet::MoveFirst()
{
    requireOpen();
    pos_ = view_.empty() ? -1 : 0;
}

void RecordSet::MoveLast()
{
    requireOpen();
    pos_ = qint64(view_.size()) - 1;
}

// One step past the last row is allowed and makes Eof true: with 3 rows, pos_ goes from 2 to 3. At
// Eof already, requireCurrent() is certain to raise, so the increment isn't reached.
void RecordSet::MoveNext()
{
    requireOpen();
    if (Eof())
        requireCurrent();
    ++pos_;
}

// The mirror of MoveNext(): from row 0 it goes to -1, which is Bof, and a further call raises.
void RecordSet::MovePrevious()
{
    requireOpen();
    if (Bof())
        requireCurrent();
    --pos_;
}

// The pointer leads into values_, so use it before anything changes or releases that list.
const QVariant* RecordSet::currentRow() const
{
    requireCurrent();
    return row(view_[size_t(pos_)]);
}

QVariant RecordSet::Field(const QString& name) const
{
    requireOpen();
    // Looked up before the cursor is checked, so an unknown name is reported as such even when
    // there is no current record.
    const qint32 column = columnIndex(name);
    return currentRow()[column];
}

QVariant RecordSet::Field(qint32 index) const
{
    requireOpen();
    if (index < 0 || index >= columns_.size())
        FieldName(index); // raises the not-found failure
    return currentRow()[index];
}

void RecordSet::SetField(const QString& name, const QVariant& value)
{
    requireOpen();
    const qint32 column = columnIndex(name);
    requireCurrent();
    // The view isn't rebuilt: the row keeps its place, and stays visible, until the next SetSort()
    // or SetFilter(). With 4 columns, column 2 of stored row 5 is value 5 * 4 + 2 = 22.
    values_[view_[size_t(pos_)] * columns_.size() + column] = value;
}

QString RecordSet::Sort() const
{
    requireOpen();
    return sort_;
}

// Keys are gathered in a local list, so a bad text or unknown column raises with the old sort
// still in force. "[Order Date] DESC, Name" gives two keys, the first descending; an empty text
// brings back the stored order.
void RecordSet::SetSort(const QString& sort)
{
    requireOpen();
    QList<QPair<qint32, bool>> keys;
    const QString trimmed = sort.trimmed();
    if (!trimmed.isEmpty()) {
        for (const QString& part : trimmed.split(u',')) {
            QStringList words = part.simplified().split(u' ', Qt::SkipEmptyParts);
            bool descending = false;
            // A direction needs a name before it, so a lone "Desc" is taken as a column name.
            if (words.size() >= 2) {
                const QString dir = words.last().toUpper();
                if (dir == QLatin1String("DESC") || dir == QLatin1String("ASC")) {
                    descending = dir == QLatin1String("DESC");
                    words.removeLast();
                }
            }
            if (words.isEmpty())
                failArgument(QStringLiteral("Bad sort text."));
            keys.append({columnIndex(stripBrackets(words.join(u' '))), descending});
        }
    }
    sort_ = sort;
    sortKeys_ = keys;
    rebuildView();
}

QString RecordSet::Filter() const
{
    requireOpen();
    return filter_;
}

void RecordSet::SetFilter(const QString& filter)
{
    requireOpen();
    FilterExpr expr = parseFilter(filter);
    filter_ = filter;
    filterExpr_ = std::move(expr);
    rebuildView();
}

// Has to run after each change to the rows, sort keys or filter. The stable sort starts from rows
// in stored order, so rows with equal keys keep that order, also when descending. Nulls come first
// in ascending order and last in descending order.
void RecordSet::rebuildView()
{
    view_.clear();
    view_.reserve(size_t(rowCount_));
    for (qint32 i = 0; i < rowCount_; ++i) {
        if (matches(row(i)))
            view_.push_back(i);
    }
    if (!sortKeys_.isEmpty()) {
        std::stable_sort(view_.begin(), view_.end(), [this](qint32 a, qint32 b) {
            for (const auto& [column, descending] : sortKeys_) {
                const int c = compareValues(row(a)[column], row(b)[column]);
                if (c != 0)
                    return descending ? c > 0 : c < 0;
            }
            return false;
        });
    }
    pos_ = view_.empty() ? -1 : 0;
}

// Gives groups of conditions: AND joins within a group, OR starts a new one. "A = 1 AND B > 2 OR C
// = 3" becomes [A = 1, B > 2] and [C = 3]. There are no parentheses. An empty text gives no
// groups, which matches() takes as no filter.
RecordSet::FilterExpr RecordSet::parseFilter(const QString& text) const
{
    FilterExpr expr;
    const QString src = text.trimmed();
    if (src.isEmpty())
        return expr;

    qsizetype i = 0;
    auto skipSpace = [&] {
        while (i < src.size() && src[i].isSpace())
            ++i;
    };
    auto readWord = [&]() -> QString {
        skipSpace();
        const qsizetype start = i;
        // Brackets allow names with spaces: in "[Order Date]" the closing one is at 11, so 10
        // characters from position 1 are taken.
        if (i < src.size() && src[i] == u'[') {
            const qsizetype end = src.indexOf(u']', i);
            if (end < 0)
                failArgument(QStringLiteral("Unclosed field name in filter."));
            i = end + 1;
            return src.mid(start + 1, end - start - 1);
        }
        while (i < src.size() && (src[i].isLetterOrNumber() || src[i] == u'_' || src[i] == u'.'))
            ++i;
        return src.mid(start, i - start);
    };

    QList<Condition> conjunction;
    for (;;) {
        Condition cond;
        const QString field = readWord();
        if (field.isEmpty())
            failArgument(QStringLiteral("Missing field name in filter."));
        cond.column = columnIndex(field);

        skipSpace();
        // The two-character operators come first; otherwise "<=" would be read as "<" and its "="
        // taken for the start of the value.
        static const char* const ops[] = {"<=", ">=", "<>", "!=", "=", "<", ">"};
        for (const char* op : ops) {
            const QLatin1String l(op);
            if (src.mid(i, l.size()) == l) {
                cond.op = l;
                i += l.size();
                break;
            }
        }
        if (cond.op.isEmpty())
            failArgument(QStringLiteral("Missing comparison in filter."));
        if (cond.op == QLatin1String("!="))
            cond.op = QStringLiteral("<>");

        skipSpace();
        if (i >= src.size())
            failArgument(QStringLiteral("Missing value in filter."));
        if (src[i] == u'\'') {
            QString value;
            ++i;
            for (;;) {
                if (i >= src.size())
                    failArgument(QStringLiteral("Unclosed text in filter."));
                if (src[i] == u'\'') {
                    // A doubled quote stands for one quote within the text: 'O''Brien' is read as
                    // O'Brien.
                    if (i + 1 < src.size() && src[i + 1] == u'\'') {
                        value += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += src[i++];
            }
            cond.value = value;
        } else if (src[i] == u'#') {
            const qsizetype end = src.indexOf(u'#', i + 1);
            if (end < 0)
                failArgument(QStringLiteral("Unclosed date in filter."));
            // Kept as text, so matches() compares it with the field's text form, not as a date.
            cond.value = src.mid(i + 1, end - i - 1).trimmed();
            i = end + 1;
        } else {
            const QString word = readWord();
            bool ok = false;
            if (word.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) {
                // The invalid variant marks NULL for matches(); a quoted 'NULL' remains ordinary
                // text.
                cond.value = QVariant();
            } else if (const double d = word.toDouble(&ok); ok) {
                bool isInt = false;
                const qlonglong n = word.toLongLong(&isInt);
                // "42" stays an integer, so that integer fields are compared exactly; "4.5" and
                // "1e5" become doubles.
                cond.value = isInt ? QVariant(n) : QVariant(d);
            } else {
                failArgument(QStringLiteral("Bad value in filter."));
            }
        }
        conjunction.append(cond);

        skipSpace();
        if (i >= src.size())
            break;
        const QString joiner = readWord().toUpper();
        if (joiner == QLatin1String("AND"))
            continue;
        if (joiner == QLatin1String("OR")) {
            expr.append(conjunction);
            conjunction.clear();
            continue;
        }
        failArgument(QStringLiteral("Expected AND or OR in filter."));
    }
    // The loop ends just after a condition was added, so neither this group nor those added at an
    // OR are empty. An empty group would let each row through in matches().
    expr.append(conjunction);
    return expr;
}

bool RecordSet::matches(const QVariant* row) const
{
    if (filterExpr_.isEmpty())
        return true;
    for (const auto& conjunction : filterExpr_) {
        bool all = true;
        for (const Condition& cond : conjunction) {
            const QVariant& field = row[cond.column];
            bool result = false;
            // The ordering operators never match when either side is null.
            if (!cond.value.isValid() || isNull(field)) {
                // Only "= NULL" and "<> NULL" say anything about nulls.
                const bool bothNull = !cond.value.isValid() && isNull(field);
                if (cond.op == QLatin1String("="))
                    result = bothNull;
                else if (cond.op == QLatin1String("<>"))
                    result = !bothNull;
            } else {
                QVariant left = field;
                // Text that reads as a number is compared as one: "12" is above 5, though it sorts
                // before "5" as text. Other text stays as it is and is compared as text below.
                if (isNumericType(cond.value) && !isNumericType(left)) {
                    bool ok = false;
                    const double d = left.toString().trimmed().toDouble(&ok);
                    left = ok ? QVariant(d) : left;
                }
                int c;
                // After the conversion above, a mixed pair is compared as text: the field 10 is
                // below '9'. Texts don't go through compareValues(), whose tie-break by case would
                // make 'abc' differ from 'ABC'.
                if (isNumericType(cond.value) != isNumericType(left))
                    c = left.toString().compare(cond.value.toString(), Qt::CaseInsensitive);
                else if (isNumericType(left))
                    c = compareValues(left, cond.value);
                else
                    c = left.toString().compare(cond.value.toString(), Qt::CaseInsensitive);
                if (cond.op == QLatin1String("="))
                    result = c == 0;
                else if (cond.op == QLatin1String("<>"))
                    result = c != 0;
                else if (cond.op == QLatin1String("<"))
                    result = c < 0;
                else if (cond.op == QLatin1String(">"))
                    result = c > 0;
                else if (cond.op == QLatin1String("<="))
                    result = c <= 0;
                else
                    result = c >= 0;
            }
            if (!result) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

} // namespace tessel
