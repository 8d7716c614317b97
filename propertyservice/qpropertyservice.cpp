/*
 * Keeps the property tree as nested QVariantMaps addressed by "/"-separated paths, and implements
 * reading, merging writes, removal, existence tests and pattern searches over it. The static tree
 * functions take the map as an argument and never lock. The QPropertyServicePrivate members lock
 * the recursive mutex and pass them root, so each operation sees one consistent tree. Reads and
 * existence tests can step into lists by plain decimal indexes and see a plain value as a
 * one-entry map, while writes replace any non-map on their way with a fresh map.
 * QPropertyService::changeValue writes through these and announces through QPropertyMapping only
 * an accepted write that changed the value.
 */
#include "qpropertyservice.h"
#include "qpropertymapping.h"
#include "qpropertyservice_p.h"
#include "qtkvologging_p.h"

#include <QDebug>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringMatcher>

#include <algorithm>
#include <vector>

namespace {

inline bool isMap(const QVariant &v)
{
    return v.userType() == QMetaType::QVariantMap;
}

inline bool isList(const QVariant &v)
{
    const int type = v.userType();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

inline const QVariantMap &asMap(const QVariant &v)
{
    // No type check here: callers test isMap() first. The reference points into the variant's own
    // storage, so it is valid only while that variant lives unchanged.
    return *static_cast<const QVariantMap *>(v.constData());
}

// Detaches the variant (and later the map on change) only where it is shared.
inline QVariantMap &asMutableMap(QVariant &v)
{
    return *static_cast<QVariantMap *>(v.data());
}

inline bool hasWildcard(const QString &path)
{
    return path.contains(QLatin1Char('*'));
}

// Leading blanks followed by separators, as read paths may start.
QString stripLead(const QString &path)
{
    int i = 0;
    while (i < path.size() && path.at(i).isSpace())
        ++i;
    int j = i;
    while (j < path.size() && path.at(j) == QLatin1Char('/'))
        ++j;
    // Blanks are dropped only together with the separators after them: "  //a/b" gives "a/b",
    // while "  a" has no separator and comes back unchanged, blanks included.
    return j > i ? path.mid(j) : path;
}

bool isRootPath(const QString &path)
{
    return path.isEmpty() || path == QLatin1String("/");
}

// Element index of a list segment: only the plain decimal form names an element.
int listIndex(const QString &segment, int size)
{
    bool ok = false;
    const int index = segment.toInt(&ok);
    // Only the canonical spelling is accepted: "01" converts to 1 but differs from
    // QString::number(1), so it gives -1, as do negatives and indexes past the end; for a
    // 3-element list "2" gives 2.
    if (!ok || index < 0 || index >= size || QString::number(index) != segment)
        return -1;
    return index;
}

QVariant listElement(const QVariant &list, int index)
{
    // Precondition: the variant passed isList() and index lies inside it, since neither is checked
    // here.
    if (list.userType() == QMetaType::QStringList)
        return static_cast<const QStringList *>(list.constData())->at(index);
    return static_cast<const QVariantList *>(list.constData())->at(index);
}

int listSize(const QVariant &list)
{
    if (list.userType() == QMetaType::QStringList)
        return static_cast<const QStringList *>(list.constData())->size();
    return static_cast<const QVariantList *>(list.constData())->size();
}

// Walks the segments from index i on; follows maps and lists, stops at plain values.
QVariant readSegments(const QVariantMap &root, const QStringList &segments)
{
    const QVariantMap *map = &root;
    QVariant held;
    const int count = segments.size();
    // Trace for {a: [10, 20]}. With segments a,1, key a holds a list that is not the last segment,
    // so "1" is used as index 1 and 20 is returned. With a,2 or a,x the result is an invalid
    // variant. With a,1,z the result is also 20, because walking stops at a plain value.
    for (int i = 0; i < count; ++i) {
        auto it = map->constFind(segments.at(i));
        if (it == map->cend())
            return QVariant();
        const QVariant *node = &it.value();
        for (;;) {
            if (i == count - 1 || !(isMap(*node) || isList(*node)))
                return *node;
            if (isMap(*node)) {
                map = &asMap(*node);
                break;
            }
            const int index = listIndex(segments.at(++i), listSize(*node));
            if (index < 0)
                return QVariant();
            QVariant element = listElement(*node, index);
            // The element is copied into held, which outlives this inner scope, so node (and a map
            // taken from it) still points at live data on the next pass.
            held.swap(element);
            node = &held;
        }
    }
    // Reached only when there are no segments, and then gives the whole root.
    return QVariant(*map);
}

// One-segment write: maps written onto maps merge key by key.
void writeKey(QVariantMap &map, const QString &key, const QVariant &value)
{
    // Worked cases: with {a:{x:1}}, writing a={y:2} gives {a:{x:1,y:2}}; writing a=5 replaces the
    // map; writing an empty map onto the map leaves it unchanged; a missing key simply gets the
    // value.
    auto it = map.find(key);
    if (it == map.end()) {
        map.insert(key, value);
    } else if (isMap(*it) && isMap(value)) {
        const QVariantMap &incoming = asMap(value);
        if (incoming.isEmpty())
            return;
        QVariantMap &held = asMutableMap(*it);
        for (auto jt = incoming.cbegin(); jt != incoming.cend(); ++jt)
            writeKey(held, jt.key(), jt.value());
    } else {
        *it = value;
    }
}

void writeSegments(QVariantMap &map, const QStringList &segments, int i, const QVariant &value)
{
    if (i == segments.size() - 1) {
        writeKey(map, segments.at(i), value);
        return;
    }
    // An intermediate key that is missing or holds a non-map gets a fresh map, lists included,
    // since writes never index lists: writing a/b=1 into {a:5} yields {a:{b:1}}.
    auto it = map.find(segments.at(i));
    if (it != map.end() && isMap(*it)) {
        writeSegments(asMutableMap(*it), segments, i + 1, value);
        return;
    }
    QVariantMap fresh;
    writeSegments(fresh, segments, i + 1, value);
    if (it == map.end())
        map.insert(segments.at(i), fresh);
    else
        *it = fresh;
}

// Whether removing the segments from i on would remove anything (no detaching).
bool removable(const QVariantMap &map, const QStringList &segments, int i)
{
    auto it = map.constFind(segments.at(i));
    if (it == map.cend())
        return false;
    if (i == segments.size() - 1)
        return true;
    if (isMap(*it))
        return removable(asMap(*it), segments, i + 1);
    // A list is judged through its index view, so a/1 is removable exactly when the list at a has
    // at least two elements.
    if (isList(*it))
        return removable(QPropertyServicePrivate::nodeMap(*it), segments, i + 1);
    // A plain value's node view holds only the empty key, which no segment names.
    return false;
}

// Precondition: removable() returned true for the same segments, since the keys found on the way
// are dereferenced unchecked.
void removeSegments(QVariantMap &map, const QStringList &segments, int i)
{
    if (i == segments.size() - 1) {
        map.remove(segments.at(i));
        return;
    }
    auto it = map.find(segments.at(i));
    if (isMap(*it)) {
        QVariantMap &child = asMutableMap(*it);
        removeSegments(child, segments, i + 1);
        // Branches emptied by the removal are dropped on the way back up: removing a/b from
        // {a:{b:1}} leaves an empty root.
        if (child.isEmpty())
            map.erase(it);
        return;
    }
    // A list on the path is rewritten as its index map: removing a/1 from {a:[x,y,z]} leaves
    // {a:{"0":x,"2":z}}, which is no longer a list.
    QVariantMap view = QPropertyServicePrivate::nodeMap(*it);
    removeSegments(view, segments, i + 1);
    if (view.isEmpty())
        map.erase(it);
    else
        *it = view;
}

// Shell-style pattern to an unanchored expression in which "*" spans separators.
QString globToExpression(const QString &glob)
{
    QString rx;
    rx.reserve(glob.size() * 2);
    for (int i = 0; i < glob.size(); ++i) {
        const QChar c = glob.at(i);
        if (c == QLatin1Char('*')) {
            rx += QLatin1String(".*");
        } else if (c == QLatin1Char('?')) {
            rx += QLatin1Char('.');
        } else if (c == QLatin1Char('[')) {
            // The search for "]" starts at i + 2, so a "]" right after "[" belongs to the set:
            // "[]a]" becomes the class "]a". A "[" with no later "]" becomes a literal bracket.
            const int end = glob.indexOf(QLatin1Char(']'), i + 2);
            if (end < 0) {
                rx += QLatin1String("\\[");
                continue;
            }
            QString set = glob.mid(i + 1, end - i - 1);
            // "[!ab]" becomes "[^ab]".
            if (set.startsWith(QLatin1Char('!')))
                set[0] = QLatin1Char('^');
            // Doubled so that a backslash inside the set stays a literal character in the
            // expression.
            set.replace(QLatin1String("\\"), QLatin1String("\\\\"));
            rx += QLatin1Char('[') + set + QLatin1Char(']');
            i = end;
        } else {
            rx += QRegularExpression::escape(QString(c));
        }
    }
    return rx;
}

// Tests listed paths against a search pattern: "*" is one segment of any
// length ("[^\/]{0,}"), every other character keeps its regular-expression
// meaning, case is ignored and the match may start anywhere. Patterns made of
// plain characters, "." and "*" only (the usual case) are matched without the
// regular-expression engine; a literal piece that every match must contain
// rules most paths out before either runs.
class SearchPattern
{
public:
    explicit SearchPattern(const QString &pattern)
    {
        // "." and "*" are left out of this list so that patterns using them stay on the fast path.
        static const QString meta = QStringLiteral("\\^$|?+()[]{}");
        simple = true;
        for (const QChar c : pattern) {
            // Characters at or above Any would collide with the token codes, so they force the
            // regular-expression path.
            if (meta.contains(c) || c.unicode() >= Any) {
                simple = false;
                break;
            }
        }
        if (simple) {
            tokens.reserve(pattern.size());
            for (const QChar c : pattern)
                tokens << (c == QLatin1Char('.') ? Any
                        : c == QLatin1Char('*')  ? Star
                                                 : c.toCaseFolded());
            // The longest run of plain characters after the first "*" (the
            // part before it is shared by every listed path).
            QString piece;
            for (int i = pattern.indexOf(QLatin1Char('*')); i < pattern.size(); ++i) {
                const QChar c = pattern.at(i);
                if (c == QLatin1Char('.') || c == QLatin1Char('*')) {
                    if (piece.size() > literal.size())
                        literal = piece;
                    piece.clear();
                } else {
                    piece += c;
                }
            }
            if (piece.size() > literal.size())
                literal = piece;
            // Case-insensitive to agree with the case-folded token comparison below, so the
            // prefilter never rejects a path that would match.
            matcher = QStringMatcher(literal, Qt::CaseInsensitive);
        } else {
            QString expression = pattern;
            // Here "*" stays within one segment, unlike the globs of readAt(), where it spans
            // separators.
            expression.replace(QLatin1String("*"), QLatin1String("[^\\/]{0,}"));
            rx = QRegularExpression(expression, QRegularExpression::CaseInsensitiveOption);
            // An invalid expression is only reported later, through isValid() and errorString() in
            // search().
            if (rx.isValid())
                rx.optimize();
        }
    }

    bool isValid() const { return simple || rx.isValid(); }
    QString errorString() const { return rx.errorString(); }

    bool matches(const QString &path) const
    {
        if (!simple)
            return rx.match(path).hasMatch();
        if (!literal.isEmpty() && matcher.indexIn(path) < 0)
            return false;
        // Runs all match attempts at once over the set of reached pattern
        // positions, so that runs of "*" cannot make the test exponential.
        const int count = tokens.size();
        // reached[t] means some match attempt has consumed exactly the first t tokens at the
        // current position; index count means the whole pattern has matched.
        reached.assign(count + 1, 0);
        next.resize(count + 1);
        const QChar *text = path.constData();
        const int size = path.size();
        for (int pos = 0;; ++pos) {
            reached[0] = 1; // a match may start anywhere
            // The ascending order lets runs of consecutive stars chain in one pass.
            for (int t = 0; t < count; ++t) {
                if (reached[t] && tokens.at(t).unicode() == Star)
                    reached[t + 1] = 1; // "*" may be empty
            }
            // A complete match ends the test at once, so matches need not reach the end of the
            // path either.
            if (reached[count])
                return true;
            if (pos == size)
                return false;
            const QChar c = text[pos];
            const QChar folded = c.toCaseFolded();
            std::fill(next.begin(), next.end(), 0);
            for (int t = 0; t < count; ++t) {
                if (!reached[t])
                    continue;
                const ushort token = tokens.at(t).unicode();
                // A star consumes any character but "/" and stays on its token: "a*c" matches
                // "/abc" but not "/ab/c".
                if (token == Star) {
                    if (c != QLatin1Char('/'))
                        next[t] = 1;
                } else if (token == Any ? c != QLatin1Char('\n') : folded == tokens.at(t)) {
                    next[t + 1] = 1;
                }
            }
            reached.swap(next);
        }
    }

private:
    static constexpr ushort Any = 0xFFFE; // "." (noncharacters: never in a pattern)
    static constexpr ushort Star = 0xFFFF; // "*"

    bool simple = true;
    QVector<QChar> tokens;
    QString literal;
    QStringMatcher matcher;
    QRegularExpression rx;
    // Mutable scratch buffers let matches() stay const without reallocating for each listed path.
    mutable std::vector<char> reached; // scratch state sets of matches()
    mutable std::vector<char> next;
};

} // namespace

QStringList QPropertyServicePrivate::splitPath(const QString &path)
{
    // Empty parts are skipped, so "/a//b/" and "a/b" both give a,b, and "/" or "//" give no
    // segments.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QVariantMap QPropertyServicePrivate::nodeMap(const QVariant &value)
{
    // Views for the examples: a map is returned as is; [x,y] gives {"0":x,"1":y}; 5 gives {"":5};
    // invalid and null values give an empty map.
    if (isMap(value))
        return asMap(value);
    QVariantMap map;
    if (isList(value)) {
        const int size = listSize(value);
        for (int i = 0; i < size; ++i)
            map.insert(QString::number(i), listElement(value, i));
    } else if (value.isValid() && !value.isNull()) {
        map.insert(QString(), value);
    }
    return map;
}

QVariant QPropertyServicePrivate::readAt(const QVariantMap &root, const QString &path)
{
    if (isRootPath(path))
        return root;
    const QString stripped = stripLead(path);
    if (hasWildcard(stripped)) {
        const QRegularExpression rx(
            globToExpression(stripped), QRegularExpression::CaseInsensitiveOption);
        QVariantMap tree;
        QString prefix;
        visitLeaves(root, prefix, [&](const QString &leaf, const QVariant &value) {
            if (rx.match(leaf).hasMatch())
                writeAt(tree, splitPath(leaf), value);
        });
        return tree;
    }
    QStringList segments = splitPath(stripped);
    if (segments.isEmpty())
        segments << QString(); // "//" names the child with the empty name
    return readSegments(root, segments);
}

bool QPropertyServicePrivate::writeAt(
    QVariantMap &root, const QStringList &segments, const QVariant &value)
{
    // For example, a path of 1025 segments is refused.
    if (segments.size() > MaxPathDepth) {
        // Writing, and later freeing, such a tree would recurse beyond the stack.
        qCWarning(lcKvo) << "QPropertyService: ignoring a write" << segments.size()
                         << "levels deep at"
                         << segments.mid(0, 4).join(QLatin1Char('/')) + QLatin1String("/...");
        return false;
    }
    if (segments.isEmpty()) {
        // The root itself: a map merges into the tree, anything else has no place.
        if (isMap(value)) {
            const QVariantMap &incoming = asMap(value);
            for (auto it = incoming.cbegin(); it != incoming.cend(); ++it)
                writeKey(root, it.key(), it.value());
            return true;
        }
        qCWarning(lcKvo) << "QPropertyService: ignoring a" << value.typeName()
                         << "value written at the root";
        return false;
    }
    writeSegments(root, segments, 0, value);
    return true;
}

bool QPropertyServicePrivate::removeAt(QVariantMap &root, const QStringList &segments)
{
    // The whole tree is never removed at once (see QAbstractPropertyService::removeProperty).
    if (segments.isEmpty())
        return false;
    // Checked first so that removing a missing path returns false without touching or detaching
    // the tree.
    if (!removable(root, segments, 0))
        return false;
    removeSegments(root, segments, 0);
    return true;
}

bool QPropertyServicePrivate::existsAt(const QVariantMap &root, const QString &path)
{
    // Uses search() semantics, so here "*" stays within one segment, unlike in readAt().
    if (hasWildcard(path))
        return !search(root, path, QVariant()).isEmpty();
    if (isRootPath(path))
        return true;
    const QStringList segments = splitPath(path);
    // One segment, or none for "//", which asks for the empty key of the root.
    if (segments.size() <= 1)
        return root.contains(segments.value(0));
    // For "/a/b/c" the parent "/a/b" is read and then tested for key c; a list parent answers for
    // in-range decimal indexes through its index view.
    const QString parent
        = QLatin1Char('/') + segments.mid(0, segments.size() - 1).join(QLatin1Char('/'));
    const QVariant node = readAt(root, parent);
    if (isMap(node))
        return asMap(node).contains(segments.last());
    return nodeMap(node).contains(segments.last());
}

void QPropertyServicePrivate::visitLeaves(
    const QVariantMap &map, QString &prefix, const LeafVisitor &visit)
{
    // The prefix is restored after each key, so one buffer serves the whole walk. Lists and plain
    // values are both leaves: {a:{b:1}} visited with an empty prefix yields "/a/b".
    const int length = prefix.size();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        prefix += QLatin1Char('/');
        prefix += it.key();
        if (isMap(it.value()))
            visitLeaves(asMap(it.value()), prefix, visit);
        else
            visit(prefix, it.value());
        prefix.truncate(length);
    }
}

QStringList QPropertyServicePrivate::leafPaths(
    const QVariantMap &map, const QString &prefix, const QVariant &value)
{
    QStringList out;
    QString buffer = prefix;
    buffer.reserve(prefix.size() + 128);
    // A null value lists every leaf; otherwise each held value is tested against it with
    // compare().
    if (value.isNull()) {
        visitLeaves(map, buffer, [&](const QString &leaf, const QVariant &) {
            // A deep copy keeps the buffer unshared, so appending to it later reuses its reserved
            // capacity instead of detaching.
            out << QString(leaf.constData(), leaf.size());
        });
    } else {
        visitLeaves(map, buffer, [&](const QString &leaf, const QVariant &held) {
            if (compare(value, held))
                out << QString(leaf.constData(), leaf.size());
        });
    }
    return out;
}

QStringList QPropertyServicePrivate::search(
    const QVariantMap &root, const QString &pattern, const QVariant &value)
{
    const int star = pattern.indexOf(QLatin1Char('*'));
    if (star < 0) {
        if (pattern.isEmpty())
            return leafPaths(root, QString(), value);
        // A pattern below a plain value reads as that value but names no node.
        if (!existsAt(root, stripLead(pattern)))
            return QStringList();
        // The pattern is used as the prefix, so the paths come back spelled as the caller wrote
        // the pattern.
        return leafPaths(nodeMap(readAt(root, pattern)), pattern, value);
    }

    const SearchPattern matcher(pattern);
    if (!matcher.isValid()) {
        qCWarning(lcKvo) << "QPropertyService: invalid search pattern" << pattern
                         << matcher.errorString();
        return QStringList();
    }

    // The base: the text before the first "*", cut at its last separator run.
    const QString before = pattern.left(star);
    // Examples: "/a/b//c*" gives the base "/a/b"; "/x*" and "x*" give an empty base, so the whole
    // tree is searched.
    int cut = before.lastIndexOf(QLatin1Char('/'));
    while (cut > 0 && before.at(cut - 1) == QLatin1Char('/'))
        --cut;
    const QString base = cut > 0 ? before.left(cut) : QString();

    QStringList out;
    // Walking only the base's subtree, but with the base as prefix, skips the rest of the tree
    // while the paths tested stay full.
    const QVariantMap scope = base.isEmpty() ? root : nodeMap(readAt(root, base));
    QString buffer = base;
    buffer.reserve(base.size() + 128);
    visitLeaves(scope, buffer, [&](const QString &leaf, const QVariant &held) {
        // The pattern may match anywhere in the full leaf path.
        if (matcher.matches(leaf) && (value.isNull() || compare(value, held)))
            out << QString(leaf.constData(), leaf.size());
    });
    return out;
}

QPropertyServicePrivate::QPropertyServicePrivate() = default;

QPropertyServicePrivate::~QPropertyServicePrivate() = default;

bool QPropertyServicePrivate::setProperty(const QString &path, const QVariant &value)
{
    // Splitting needs no lock, so it is done before the mutex is taken.
    const QStringList segments = splitPath(path);
    QMutexLocker lock(&mutex);
    return writeAt(root, segments, value);
}

QVariant QPropertyServicePrivate::property(const QString &path) const
{
    QMutexLocker lock(&mutex);
    return readAt(root, path);
}

void QPropertyServicePrivate::removeProperty(const QString &path, bool)
{
    // The flag is not used by this store. The root path yields no segments, which removeAt()
    // refuses.
    QStringList segments = splitPath(path);
    if (segments.isEmpty() && !isRootPath(path))
        segments << QString(); // "//" names the child with the empty name, as for reads
    QMutexLocker lock(&mutex);
    removeAt(root, segments);
}

bool QPropertyServicePrivate::contains(const QString &path) const
{
    QMutexLocker lock(&mutex);
    return existsAt(root, path);
}

QStringList QPropertyServicePrivate::findPropertys(const QString &path, const QVariant &value) const
{
    QMutexLocker lock(&mutex);
    return search(root, path, value);
}

QPropertyService::QPropertyService(QObject *parent)
    : QAbstractPropertyService(*new QPropertyServicePrivate, parent)
{ }

QPropertyService::~QPropertyService() = default;

QAbstractPropertyService *QPropertyService::instance()
{
    return QAbstractPropertyServicePrivate::registerOnce(
        []() -> QAbstractPropertyService * { return new QPropertyService; }, true);
}

QVariantMap QPropertyService::infoProperty(const QString &path)
{
    Q_D(QPropertyService);
    QVariant node;
    {
        // The lock covers only the read, since the node is held in a local QVariant afterwards.
        QMutexLocker lock(&d->mutex);
        node = QPropertyServicePrivate::readAt(d->root, path);
    }
    if (isMap(node))
        return asMap(node);
    // The text after the last separator run.
    const QString key = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    QVariantMap info;
    info.insert(key, node);
    return info;
}

void QPropertyService::changeValue(const QString &property, const QVariant &value)
{
    Q_D(QPropertyService);
    const QVariant old = d->property(property);
    // A refused write (too deep, or a plain value at the root) and an unchanged value announce
    // nothing; the announcement carries no sender object.
    if (d->setProperty(property, value) && old != value)
        QPropertyMapping::instance()->emitMapping(nullptr, property, value);
}
