/*
 * Turns the text of a template expression into a tree of Expr nodes and computes the value of such
 * a tree against a scope of names. Text is first cut into tokens, then Parser walks them by
 * recursive descent, one method per precedence level, with pos_ as the shared cursor. The parse
 * functions near the end drive a Parser of their own and finish with expect_end(). evaluate() then
 * recurses over the finished tree and hands the values to free helpers for arithmetic, comparison,
 * filters and tests. Filter and test names are checked during parsing, so the helpers rely on
 * getting a listed name.
 */
#include "docx/template_expression.h"

#include "docx/template_error.h"

#include <QSet>

#include <cmath>

namespace tolvane {

namespace {

// Counted by Parser::Depth in expression(), not_expr() and unary(), so a pair of brackets costs
// three levels. A value inside 20 nested parentheses uses 63 levels and parses, while 21 would
// need 66 and is refused.
constexpr int MAX_EXPRESSION_DEPTH = 64;
// The closing End token counts too, so an expression may have at most 1999 tokens of its own.
constexpr size_t MAX_TOKENS = 2000;
// A text built by an expression ('-' * n, joins) may not outgrow what a
// document could hold.
constexpr qsizetype MAX_TEXT = 64 * 1024 * 1024;

// A name added here also needs its own branch in apply_filter(). That function treats whatever is
// left at its end as `first` or `last`, so a name without a branch would act as `last`.
const QSet<QString> FILTERS{
    QStringLiteral("length"), QStringLiteral("count"), QStringLiteral("default"), QStringLiteral("d"),
    QStringLiteral("upper"),  QStringLiteral("lower"), QStringLiteral("title"),   QStringLiteral("capitalize"),
    QStringLiteral("trim"),   QStringLiteral("join"),  QStringLiteral("replace"), QStringLiteral("round"),
    QStringLiteral("int"),    QStringLiteral("float"), QStringLiteral("string"),  QStringLiteral("first"),
    QStringLiteral("last"),   QStringLiteral("e"),     QStringLiteral("escape"),  QStringLiteral("abs")};
// These are the names apply_test() can answer. It takes what remains after its named branches as
// `even` or `odd`, so a name added just here would behave like `odd`.
const QSet<QString> TESTS{QStringLiteral("defined"), QStringLiteral("undefined"), QStringLiteral("none"),
                          QStringLiteral("string"),  QStringLiteral("number"),    QStringLiteral("even"),
                          QStringLiteral("odd")};

// `integer` is set for Int tokens and `number` for Float tokens; the other one stays 0. `text`
// holds the source spelling, except for a String, where it holds the content with quotes removed
// and escapes resolved.
struct Token
{
    enum Kind { Name, String, Int, Float, Op, End } kind = End;
    QString text;
    double number = 0;
    qint64 integer = 0;
};

// Splits the text from left to right and ends the result with an End token. Parser depends on that
// sentinel: peek() has no bounds check and stays in range because the parser moves on just after
// matching some other kind. Words such as `if` or `in` come out as plain Name tokens, and a minus
// sign is an operator, not part of a number.
std::vector<Token> tokenize(const QString& s)
{
    std::vector<Token> tokens;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            const qsizetype start = i;
            while (i < n && (s[i].isLetterOrNumber() || s[i] == QLatin1Char('_')))
                ++i;
            tokens.push_back({Token::Name, s.mid(start, i - start)});
        } else if (c.isDigit()) {
            const qsizetype start = i;
            while (i < n && s[i].isDigit())
                ++i;
            bool is_float = false;
            // The dot belongs to the number only when a digit follows. `3.5` becomes one Float,
            // while `3.x` becomes Int 3, the operator `.` and the Name x.
            if (i + 1 < n && s[i] == QLatin1Char('.') && s[i + 1].isDigit()) {
                is_float = true;
                ++i;
                while (i < n && s[i].isDigit())
                    ++i;
            }
            const QString text = s.mid(start, i - start);
            Token t{is_float ? Token::Float : Token::Int, text};
            bool ok = false;
            if (is_float)
                t.number = text.toDouble(&ok);
            else
                t.integer = text.toLongLong(&ok);
            // A whole number must fit in 64 signed bits. 9223372036854775807 is accepted and the
            // next one up raises the error instead of wrapping.
            if (!ok)
                throw TemplateError(QStringLiteral("Number out of range: ") + text);
            tokens.push_back(t);
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            QString text;
            ++i;
            bool closed = false;
            while (i < n) {
                // A backslash takes the next character with it, so an escaped quote does not close
                // the text. Apart from n and t, the escaped character stands for itself. A
                // backslash at the very end has nothing to escape, is kept as text, and the
                // literal is then reported as unclosed.
                if (s[i] == QLatin1Char('\\') && i + 1 < n) {
                    const QChar e = s[i + 1];
                    text += e == QLatin1Char('n') ? QChar(u'\n') : e == QLatin1Char('t') ? QChar(u'\t') : e;
                    i += 2;
                } else if (s[i] == c) {
                    closed = true;
                    ++i;
                    break;
                } else {
                    text += s[i++];
                }
            }
            if (!closed)
                throw TemplateError(QStringLiteral("Unclosed text literal"));
            tokens.push_back({Token::String, text});
        } else {
            // Two-character operators are tried before single ones, otherwise `<=` would split
            // into `<` and `=`. At the last character mid() yields one character, which matches no
            // pair. A lone `!` is in neither set and raises the error below.
            static const QStringList two{QStringLiteral("=="), QStringLiteral("!="), QStringLiteral("<="),
                                         QStringLiteral(">="), QStringLiteral("//"), QStringLiteral("**")};
            const QString pair = s.mid(i, 2);
            if (two.contains(pair)) {
                tokens.push_back({Token::Op, pair});
                i += 2;
            } else if (QStringLiteral("()[].,|~+-*/%<>=:").contains(c)) {
                tokens.push_back({Token::Op, QString(c)});
                ++i;
            } else {
                throw TemplateError(QStringLiteral("Unexpected character '") + c + QLatin1Char('\''));
            }
        }
    }
    tokens.push_back({Token::End, QString()});
    return tokens;
}

ExprPtr make(Expr::Kind kind, QString name = QString())
{
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->name = std::move(name);
    return e;
}

// Recursive descent over the token list. From loosest to tightest the levels are conditional, or,
// and, not, comparison, `~`, sum, product, power, sign, and then attribute, index and filter. Each
// method leaves pos_ on the first token it did not use, and trailing tokens go unnoticed until
// expect_end() is called.
class Parser
{
public:
    explicit Parser(const QString& text)
        : tokens_(tokenize(text))
    {
        // Operator chains nest the tree one level per operator; a bound on tokens bounds the depth that
        // evaluation and destruction recurse to.
        if (tokens_.size() > MAX_TOKENS)
            throw TemplateError(QStringLiteral("Expression too long"));
    }

    ExprPtr expression()
    {
        // Guards recursion through brackets, indexes, filter arguments and chained `else` parts,
        // which come back here without passing through a loop.
        Depth d(this);
        ExprPtr value = or_expr();
        if (is_name(u"if")) {
            ++pos_;
            // The condition is stored first although it is written second: `a if b else c` gives
            // the arguments b, a, c. evaluate() relies on this order and on a missing third
            // argument when there is no `else`. The else part is a full expression, so `a if x
            // else b if y else c` groups to the right.
            auto cond = make(Expr::Kind::Cond);
            cond->args.push_back(or_expr());
            cond->args.push_back(std::move(value));
            if (is_name(u"else")) {
                ++pos_;
                cond->args.push_back(expression());
            }
            return cond;
        }
        return value;
    }

    // Takes the next word whatever it is, keywords included, so `row.in` reads a field called in.
    // Keywords have meaning just at the points where the grammar asks is_name() for them.
    QString name()
    {
        if (peek().kind != Token::Name)
            throw TemplateError(QStringLiteral("Expected a name, found ") + describe(peek()));
        return tokens_[pos_++].text;
    }
    bool is_op(const char16_t* op) const { return peek().kind == Token::Op && peek().text == QStringView(op); }
    bool is_name(const char16_t* word) const { return peek().kind == Token::Name && peek().text == QStringView(word); }
    void expect_op(const char16_t* op)
    {
        if (!is_op(op))
            throw TemplateError(QStringLiteral("Expected '") + QString::fromUtf16(op) + QStringLiteral("', found ") +
                                describe(peek()));
        ++pos_;
    }
    void expect_end() const
    {
        if (peek().kind != Token::End)
            throw TemplateError(QStringLiteral("Unexpected ") + describe(peek()));
    }
    // Moves on without looking, so call it after is_op() or is_name() has matched. Skipping the
    // End token would leave peek() reading past the list.
    void skip() { ++pos_; }

private:
    // Counts one level of recursion for as long as the object lives. When the constructor throws,
    // its destructor does not run and the count stays raised, which is harmless because the
    // exception also ends the use of this Parser.
    struct Depth
    {
        explicit Depth(Parser* p)
            : parser(p)
        {
            if (++parser->depth_ > MAX_EXPRESSION_DEPTH)
                throw TemplateError(QStringLiteral("Expression nested too deeply"));
        }
        ~Depth() { --parser->depth_; }
        Parser* parser;
    };

    const Token& peek() const { return tokens_[pos_]; }
    static QString describe(const Token& t)
    {
        return t.kind == Token::End ? QStringLiteral("the end of the tag")
                                    : QLatin1Char('\'') + t.text + QLatin1Char('\'');
    }

    ExprPtr binary(Expr::Kind kind, const QString& op, ExprPtr a, ExprPtr b)
    {
        auto e = make(kind, op);
        e->args.push_back(std::move(a));
        e->args.push_back(std::move(b));
        return e;
    }

    ExprPtr or_expr()
    {
        ExprPtr left = and_expr();
        while (is_name(u"or")) {
            ++pos_;
            // Growing `left` in a loop makes the operator group to the left, so `a or b or c` is
            // (a or b) or c. The order in which the two arguments are computed does not matter,
            // since and_expr() does not touch the local `left`. The binary levels below follow the
            // same pattern.
            left = binary(Expr::Kind::Or, QString(), std::move(left), and_expr());
        }
        return left;
    }
    ExprPtr and_expr()
    {
        ExprPtr left = not_expr();
        while (is_name(u"and")) {
            ++pos_;
            left = binary(Expr::Kind::And, QString(), std::move(left), not_expr());
        }
        return left;
    }
    // Sits above comparison, so `not a in b` means not (a in b).
    ExprPtr not_expr()
    {
        Depth d(this);
        if (is_name(u"not")) {
            ++pos_;
            auto e = make(Expr::Kind::Not);
            e->args.push_back(not_expr());
            return e;
        }
        return compare();
    }
    ExprPtr compare()
    {
        ExprPtr left = concat();
        for (;;) {
            static const QStringList ops{QStringLiteral("=="), QStringLiteral("!="), QStringLiteral("<"),
                                         QStringLiteral(">"),  QStringLiteral("<="), QStringLiteral(">=")};
            if (peek().kind == Token::Op && ops.contains(peek().text)) {
                const QString op = tokens_[pos_++].text;
                left = binary(Expr::Kind::Compare, op, std::move(left), concat());
            } else if (is_name(u"in")) {
                ++pos_;
                // Membership is stored as a Compare named "in", with the item on the left and the
                // container on the right. `not in` is the same node with `negated` set, so
                // evaluate() needs one branch for both.
                left = binary(Expr::Kind::Compare, QStringLiteral("in"), std::move(left), concat());
            } else if (is_name(u"not") && pos_ + 1 < tokens_.size() && tokens_[pos_ + 1].kind == Token::Name &&
                       tokens_[pos_ + 1].text == QStringLiteral("in")) {
                pos_ += 2;
                left = binary(Expr::Kind::Compare, QStringLiteral("in"), std::move(left), concat());
                left->negated = true;
            } else if (is_name(u"is")) {
                ++pos_;
                auto test = make(Expr::Kind::Test);
                if (is_name(u"not")) {
                    ++pos_;
                    test->negated = true;
                }
                // Maps the Python spelling `None` to the listed name `none`; name() alone would
                // return it with the capital and fail the check below.
                test->name = is_name(u"none") || is_name(u"None") ? (skip(), QStringLiteral("none")) : name();
                if (!TESTS.contains(test->name))
                    throw TemplateError(QStringLiteral("Unknown test '") + test->name + QLatin1Char('\''));
                test->args.push_back(std::move(left));
                left = std::move(test);
            } else {
                return left;
            }
        }
    }
    // Joining binds looser than arithmetic and tighter than comparison: `'n' ~ 1 + 2` adds first
    // and then joins the text with 3.
    ExprPtr concat()
    {
        ExprPtr left = sum();
        while (is_op(u"~")) {
            ++pos_;
            left = binary(Expr::Kind::Binary, QStringLiteral("~"), std::move(left), sum());
        }
        return left;
    }
    ExprPtr sum()
    {
        ExprPtr left = product();
        while (is_op(u"+") || is_op(u"-")) {
            const QString op = tokens_[pos_++].text;
            left = binary(Expr::Kind::Binary, op, std::move(left), product());
        }
        return left;
    }
    ExprPtr product()
    {
        ExprPtr left = power();
        while (is_op(u"*") || is_op(u"/") || is_op(u"//") || is_op(u"%")) {
            const QString op = tokens_[pos_++].text;
            left = binary(Expr::Kind::Binary, op, std::move(left), power());
        }
        return left;
    }
    // Groups to the left and takes signed operands: `2 ** 3 ** 2` is 8 ** 2 = 64, `-2 ** 2` is
    // (-2) ** 2 = 4, and `2 ** -1` needs no parentheses.
    ExprPtr power()
    {
        ExprPtr left = unary();
        while (is_op(u"**")) {
            ++pos_;
            left = binary(Expr::Kind::Binary, QStringLiteral("**"), std::move(left), unary());
        }
        return left;
    }
    ExprPtr unary()
    {
        Depth d(this);
        if (is_op(u"-") || is_op(u"+")) {
            auto e = make(is_op(u"-") ? Expr::Kind::Neg : Expr::Kind::Pos);
            ++pos_;
            e->args.push_back(unary());
            return e;
        }
        return postfix(primary());
    }
    // Wraps the value in one node per suffix, so a chain applies from left to right:
    // `rows|first.name` takes the name of the first row. Suffixes bind tighter than operators, so
    // `a + b|round` rounds b alone and `-x|abs` negates the filtered x.
    ExprPtr postfix(ExprPtr value)
    {
        for (;;) {
            if (is_op(u".")) {
                ++pos_;
                // A number after the dot is kept as the attribute name in text form, so `items.0`
                // becomes an Attr named "0". evaluate() turns it back into an index when the base
                // is a list or a text.
                auto e = make(Expr::Kind::Attr, peek().kind == Token::Int ? tokens_[pos_++].text : name());
                e->args.push_back(std::move(value));
                value = std::move(e);
            } else if (is_op(u"[")) {
                ++pos_;
                auto e = make(Expr::Kind::Index);
                e->args.push_back(std::move(value));
                e->args.push_back(expression());
                expect_op(u"]");
                value = std::move(e);
            } else if (is_op(u"|")) {
                ++pos_;
                auto e = make(Expr::Kind::Filter, name());
                if (!FILTERS.contains(e->name))
                    throw TemplateError(QStringLiteral("Unknown filter '") + e->name + QLatin1Char('\''));
                // The filtered value is argument 0 and the written arguments follow from 1.
                // evaluate() and visit_name_paths() both depend on this layout.
                e->args.push_back(std::move(value));
                if (is_op(u"(")) {
                    ++pos_;
                    // Testing for `)` at the top of the loop allows empty parentheses and a comma
                    // after the last argument. A list literal in primary() is read the same way.
                    while (!is_op(u")")) {
                        // Keyword arguments (default(x, boolean=true)) are taken by
                        // position.
                        if (peek().kind == Token::Name && pos_ + 1 < tokens_.size() &&
                            tokens_[pos_ + 1].kind == Token::Op && tokens_[pos_ + 1].text == QStringLiteral("="))
                            pos_ += 2;
                        e->args.push_back(expression());
                        if (!is_op(u","))
                            break;
                        ++pos_;
                    }
                    expect_op(u")");
                }
                value = std::move(e);
            } else if (is_op(u"(")) {
                throw TemplateError(QStringLiteral("Function calls are not supported"));
            } else {
                return value;
            }
        }
    }
    ExprPtr primary()
    {
        const Token t = peek();
        switch (t.kind) {
        case Token::String:
        case Token::Int:
        case Token::Float: {
            ++pos_;
            auto e = make(Expr::Kind::Literal);
            e->literal = t.kind == Token::String ? TemplateValue(t.text)
                : t.kind == Token::Int           ? TemplateValue(t.integer)
                                                 : TemplateValue(t.number);
            // Adjacent text literals join, as in Python.
            while (e->literal.is_string() && peek().kind == Token::String)
                e->literal = QString(e->literal.to_string_ref() + tokens_[pos_++].text);
            return e;
        }
        // The truth values and none become literals in either spelling, so the scope is not asked
        // for them and a document value of that name cannot replace them. Other words become Name
        // nodes, looked up during evaluation.
        case Token::Name: {
            ++pos_;
            auto e = make(Expr::Kind::Literal);
            if (t.text == QStringLiteral("true") || t.text == QStringLiteral("True"))
                e->literal = true;
            else if (t.text == QStringLiteral("false") || t.text == QStringLiteral("False"))
                e->literal = false;
            else if (t.text == QStringLiteral("none") || t.text == QStringLiteral("None"))
                e->literal = TemplateValue();
            else
                return make(Expr::Kind::Name, t.text);
            return e;
        }
        case Token::Op:
            if (t.text == QStringLiteral("(")) {
                ++pos_;
                ExprPtr inner = expression();
                expect_op(u")");
                // Parentheses leave no node of their own; the grouping survives in the shape of
                // the tree.
                return inner;
            }
            if (t.text == QStringLiteral("[")) {
                ++pos_;
                auto e = make(Expr::Kind::List);
                while (!is_op(u"]")) {
                    e->args.push_back(expression());
                    if (!is_op(u","))
                        break;
                    ++pos_;
                }
                expect_op(u"]");
                return e;
            }
            break;
        case Token::End:
            break;
        }
        throw TemplateError(QStringLiteral("Expected a value, found ") + describe(t));
    }

    std::vector<Token> tokens_;
    size_t pos_ = 0;
    int depth_ = 0;
};

// ---- evaluation ----

[[noreturn]] void fail(const QString& message)
{
    throw TemplateError(message);
}

QString type_name(const TemplateValue& v)
{
    if (v.is_null())
        return QStringLiteral("nothing");
    if (v.is_bool())
        return QStringLiteral("a truth value");
    if (v.is_number())
        return QStringLiteral("a number");
    if (v.is_string())
        return QStringLiteral("a text");
    if (v.is_list())
        return QStringLiteral("a list");
    if (v.is_map())
        return QStringLiteral("a record");
    if (v.is_rich_text())
        return QStringLiteral("rich text");
    return QStringLiteral("an image");
}

// Truth values count as numbers in arithmetic, as in Python: `true + 1` is 2.
bool numeric(const TemplateValue& v)
{
    return v.is_number() || v.is_bool();
}

// Expects a whole number or a truth value. Callers check this first, often with both_int(), which
// also decides whether a result stays whole or becomes a double.
qint64 as_int(const TemplateValue& v)
{
    return v.is_bool() ? (v.to_bool() ? 1 : 0) : v.to_int();
}

bool both_int(const TemplateValue& a, const TemplateValue& b)
{
    return (a.is_int() || a.is_bool()) && (b.is_int() || b.is_bool());
}

TemplateValue checked_text(QString text)
{
    if (text.size() > MAX_TEXT)
        fail(QStringLiteral("Text too long"));
    return text;
}

// Numbers are compared by value across kinds, so `1 == 1.0` and `true == 1` hold. Other pairs use
// the equality of TemplateValue.
bool values_equal(const TemplateValue& a, const TemplateValue& b)
{
    if (numeric(a) && numeric(b))
        return a.to_double() == b.to_double();
    return a == b;
}

// Text and list cases come first; past the numeric() check both operands are numbers or truth
// values. Two whole operands keep a whole result for the operators other than `/`, and for `**`
// under the conditions given there.
TemplateValue arithmetic(const QString& op, const TemplateValue& a, const TemplateValue& b)
{
    if (op == QStringLiteral("~"))
        return checked_text(a.display() + b.display());
    if (op == QStringLiteral("+")) {
        // Both sides must be of the same kind. `'a' + 1` falls through to the error below, while
        // `~` joins operands of different kinds by their display text.
        if (a.is_string() && b.is_string())
            return checked_text(a.to_string_ref() + b.to_string_ref());
        if (a.is_list() && b.is_list())
            return a.to_list() + b.to_list();
    }
    if (op == QStringLiteral("*") && (a.is_string() || b.is_string()) && (numeric(a) || numeric(b)) &&
        (a.is_int() || b.is_int())) {
        const QString& text = a.is_string() ? a.to_string_ref() : b.to_string_ref();
        // A count below zero is raised to zero, so `'-' * 3` gives '---' and `'-' * -2` gives an
        // empty text. One operand is a text here, which makes the other the whole number.
        const qint64 times = std::max<qint64>(0, a.is_string() ? as_int(b) : as_int(a));
        if (times > 0 && text.size() * times > MAX_TEXT)
            fail(QStringLiteral("Text too long"));
        return text.repeated(static_cast<qsizetype>(times));
    }
    if (!numeric(a) || !numeric(b))
        fail(QStringLiteral("Cannot apply '") + op + QStringLiteral("' to ") + type_name(a) + QStringLiteral(" and ") +
             type_name(b));
    const bool ints = both_int(a, b);
    if (op == QStringLiteral("+"))
        return ints ? TemplateValue(as_int(a) + as_int(b)) : TemplateValue(a.to_double() + b.to_double());
    if (op == QStringLiteral("-"))
        return ints ? TemplateValue(as_int(a) - as_int(b)) : TemplateValue(a.to_double() - b.to_double());
    if (op == QStringLiteral("*"))
        return ints ? TemplateValue(as_int(a) * as_int(b)) : TemplateValue(a.to_double() * b.to_double());
    if (op == QStringLiteral("**")) {
        const double r = std::pow(a.to_double(), b.to_double());
        // Below 9e15 a double represents whole numbers exactly, so the conversion loses nothing.
        // `2 ** 10` is the whole number 1024, while `2 ** -1` stays 0.5 and `10 ** 16` stays a
        // double.
        if (ints && as_int(b) >= 0 && std::fabs(r) < 9e15)
            return static_cast<qint64>(r);
        return r;
    }
    // Must stand before the three operators that divide, because whole-number division by zero is
    // undefined in C++. A divisor of 0.0 or false is refused as well.
    if (b.to_double() == 0)
        fail(QStringLiteral("Division by zero"));
    // Gives a double even for whole operands: `7 / 2` is 3.5.
    if (op == QStringLiteral("/"))
        return a.to_double() / b.to_double();
    if (op == QStringLiteral("//")) {
        if (ints) {
            const qint64 x = as_int(a), y = as_int(b);
            qint64 q = x / y;
            // C++ division cuts toward zero, whereas this operator rounds down. For `-7 // 2`, q
            // starts as -3 with remainder -1; the signs differ, so q becomes -4.
            if ((x % y != 0) && ((x < 0) != (y < 0)))
                --q;
            return q;
        }
        return std::floor(a.to_double() / b.to_double());
    }
    // %: the sign follows the divisor, as in Python.
    if (ints) {
        const qint64 x = as_int(a), y = as_int(b);
        qint64 m = x % y;
        // For `-7 % 3`, C++ gives -1, and adding the divisor makes it 2. `7 % -3` goes from 1 to
        // -2. This keeps the remainder consistent with `//`: -7 is 3 * -3 + 2.
        if (m != 0 && ((m < 0) != (y < 0)))
            m += y;
        return m;
    }
    const double m = std::fmod(a.to_double(), b.to_double());
    return (m != 0 && ((m < 0) != (b.to_double() < 0))) ? m + b.to_double() : m;
}

// Equality accepts operands of different kinds, but ordering needs two numbers or two texts and
// raises an error otherwise. Texts order by character code, so 'Z' comes before 'a'. The final
// return serves `>=`.
bool compare_values(const QString& op, const TemplateValue& a, const TemplateValue& b)
{
    if (op == QStringLiteral("=="))
        return values_equal(a, b);
    if (op == QStringLiteral("!="))
        return !values_equal(a, b);
    int order = 0;
    if (numeric(a) && numeric(b))
        order = a.to_double() < b.to_double() ? -1 : a.to_double() > b.to_double() ? 1 : 0;
    else if (a.is_string() && b.is_string())
        order = a.to_string_ref().compare(b.to_string_ref());
    else
        fail(QStringLiteral("Cannot compare ") + type_name(a) + QStringLiteral(" with ") + type_name(b));
    if (op == QStringLiteral("<"))
        return order < 0;
    if (op == QStringLiteral(">"))
        return order > 0;
    if (op == QStringLiteral("<="))
        return order <= 0;
    return order >= 0;
}

// What is searched depends on the container: a text for the display text of the item, a list for
// an equal value, a record for a key. A null container gives false, so testing against a missing
// list raises no error.
bool contains(const TemplateValue& container, const TemplateValue& item)
{
    if (container.is_string())
        return container.to_string_ref().contains(item.display());
    if (container.is_list()) {
        for (const TemplateValue& v : container.to_list())
            if (values_equal(v, item))
                return true;
        return false;
    }
    if (container.is_map())
        return item.is_string() && container.to_map().contains(item.to_string_ref());
    if (container.is_null())
        return false;
    fail(QStringLiteral("Cannot look for a value in ") + type_name(container));
}

// A negative index counts from the end: in a list of 3, -1 becomes 2, while -4 becomes -1 and is
// out of range. An index out of range, or a value that cannot be indexed, gives null instead of an
// error. Record keys are looked up by display text.
TemplateValue index_value(const TemplateValue& v, const TemplateValue& key)
{
    if (v.is_map())
        return v.to_map().value(key.display());
    if ((v.is_list() || v.is_string()) && (key.is_int() || key.is_bool())) {
        const qsizetype size = v.is_list() ? v.to_list().size() : v.to_string_ref().size();
        qint64 i = as_int(key);
        if (i < 0)
            i += size;
        if (i < 0 || i >= size)
            return {};
        return v.is_list() ? v.to_list().at(i) : TemplateValue(QString(v.to_string_ref().at(i)));
    }
    return {};
}

// Lowercases everything, then raises the first character of each run of letters and digits. A
// leading digit uses up the start, so "o'neil 2nd" becomes "O'Neil 2nd".
QString title_case(const QString& s)
{
    QString out = s.toLower();
    bool start = true;
    for (QChar& c : out) {
        if (c.isLetterOrNumber()) {
            if (start)
                c = c.toUpper();
            start = false;
        } else {
            start = true;
        }
    }
    return out;
}

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3. With precision 2, 3.14159 is scaled
// to 314.159, rounded to 314 and scaled back to 3.14. The result is a double even at precision 0.
TemplateValue round_value(double v, int precision)
{
    const double scale = std::pow(10.0, precision);
    return std::round(v * scale) / scale;
}

// Picks the filter by name and works on values that are already evaluated. Most branches read the
// input through display(), so numbers and other kinds can pass through text filters.
TemplateValue apply_filter(const QString& f, const TemplateValue& v, const std::vector<TemplateValue>& args)
{
    // An argument that was not written reads as null, so branches can ask for one without checking
    // the count first.
    const auto arg = [&](size_t i) { return i < args.size() ? args[i] : TemplateValue(); };
    if (f == QStringLiteral("default") || f == QStringLiteral("d")) {
        // Normally null alone is replaced, so `false|default('x')` stays false. A true second
        // argument extends this to values that are not truthy, and `false|default('x', true)`
        // gives 'x'. Without arguments the replacement is an empty text.
        const bool on_false = arg(1).truthy();
        return (v.is_null() || (on_false && !v.truthy())) ? (args.empty() ? TemplateValue(QString()) : args[0]) : v;
    }
    if (f == QStringLiteral("length") || f == QStringLiteral("count")) {
        if (v.is_list())
            return qint64(v.to_list().size());
        if (v.is_map())
            return qint64(v.to_map().size());
        return qint64(v.display().size());
    }
    if (f == QStringLiteral("upper"))
        return v.display().toUpper();
    if (f == QStringLiteral("lower"))
        return v.display().toLower();
    if (f == QStringLiteral("title"))
        return title_case(v.display());
    if (f == QStringLiteral("capitalize")) {
        const QString s = v.display().toLower();
        return s.isEmpty() ? s : s.left(1).toUpper() + s.mid(1);
    }
    if (f == QStringLiteral("trim"))
        return v.display().trimmed();
    // Rich text and images pass through unchanged, because display() would reduce them to plain
    // text.
    if (f == QStringLiteral("e") || f == QStringLiteral("escape") || f == QStringLiteral("string"))
        return v.is_rich_text() || v.is_image() ? v : TemplateValue(v.display()); // escaped when written
    if (f == QStringLiteral("join")) {
        if (!v.is_list())
            return v.display();
        QStringList parts;
        for (const TemplateValue& item : v.to_list())
            parts << item.display();
        return checked_text(parts.join(arg(0).display()));
    }
    if (f == QStringLiteral("replace")) {
        const QString from = arg(0).display();
        const QString to = arg(1).display();
        QString s = v.display();
        if (args.size() > 2 && arg(2).is_int()) {
            qint64 left = arg(2).to_int();
            qsizetype at = 0;
            while (left-- > 0 && (at = s.indexOf(from, at)) >= 0) {
                s.replace(at, from.size(), to);
                // Continuing after the inserted text keeps it from being matched again: 'aaa' with
                // 'a' replaced by 'aa' twice gives 'aaaaa'. An empty search text matches where it
                // stands, so one more step is needed to get past the next character: 'ab' with '-'
                // twice gives '-a-b'.
                at += to.size();
                if (from.isEmpty())
                    ++at;
            }
            return checked_text(s);
        }
        if (from.isEmpty())
            return s;
        // Estimates the growth before doing the work. The division gives the most matches that can
        // fit: 1000 characters with a search text of 10 hold at most 100, which at 50 characters
        // each insert 5000.
        if (!to.isEmpty() && s.size() / std::max<qsizetype>(1, from.size()) * to.size() > MAX_TEXT)
            fail(QStringLiteral("Text too long"));
        return s.replace(from, to);
    }
    if (f == QStringLiteral("round")) {
        if (!numeric(v))
            fail(QStringLiteral("Cannot round ") + type_name(v));
        // The precision is held between 0 and 15, and an argument that is not a whole number
        // counts as 0. A method other than floor or ceil gets the common rounding.
        const int precision = arg(0).is_int() ? static_cast<int>(std::clamp<qint64>(arg(0).to_int(), 0, 15)) : 0;
        const QString method = arg(1).is_string() ? arg(1).to_string_ref() : QStringLiteral("common");
        const double scale = std::pow(10.0, precision);
        if (method == QStringLiteral("floor"))
            return std::floor(v.to_double() * scale) / scale;
        if (method == QStringLiteral("ceil"))
            return std::ceil(v.to_double() * scale) / scale;
        return round_value(v.to_double(), precision);
    }
    if (f == QStringLiteral("int")) {
        if (numeric(v))
            return static_cast<qint64>(v.to_double());
        bool ok = false;
        const QString s = v.display().trimmed();
        // Read as a whole number first, since going through a double would round long ones. '3.9'
        // fails here, parses as a double and is cut to 3. The 9e18 bound keeps that cast within 64
        // bits; text that fits neither way gives the first argument, or 0 without one.
        const qint64 i = s.toLongLong(&ok);
        if (ok)
            return i;
        const double d = s.toDouble(&ok);
        return ok && std::fabs(d) < 9e18 ? static_cast<qint64>(d) : (args.empty() ? qint64(0) : args[0]);
    }
    if (f == QStringLiteral("float")) {
        if (numeric(v))
            return v.to_double();
        bool ok = false;
        const double d = v.display().trimmed().toDouble(&ok);
        return ok ? TemplateValue(d) : (args.empty() ? TemplateValue(0.0) : args[0]);
    }
    if (f == QStringLiteral("abs")) {
        if (!numeric(v))
            fail(QStringLiteral("Cannot take abs of ") + type_name(v));
        return v.is_double() ? TemplateValue(std::fabs(v.to_double())) : TemplateValue(std::llabs(as_int(v)));
    }
    // first, last
    const bool first = f == QStringLiteral("first");
    if (v.is_list())
        return v.to_list().isEmpty() ? TemplateValue() : (first ? v.to_list().first() : v.to_list().last());
    const QString s = v.display();
    return s.isEmpty() ? TemplateValue() : TemplateValue(QString(first ? s.front() : s.back()));
}

// Null stands for both a missing name and none, so `defined` is false for a name whose value is
// none. The parity tests are false for anything but a whole number, so 2.0 is neither even nor
// odd. Negation by `is not` is applied in evaluate().
bool apply_test(const QString& t, const TemplateValue& v)
{
    if (t == QStringLiteral("defined"))
        return !v.is_null();
    if (t == QStringLiteral("undefined") || t == QStringLiteral("none"))
        return v.is_null();
    if (t == QStringLiteral("string"))
        return v.is_string();
    if (t == QStringLiteral("number"))
        return v.is_number();
    if (!v.is_int())
        return false;
    return (t == QStringLiteral("even")) == (v.to_int() % 2 == 0);
}

} // namespace

// The end check rejects leftovers: without it `a b` would parse as a and silently drop b.
ExprPtr parse_expression(const QString& text)
{
    Parser p(text);
    ExprPtr e = p.expression();
    p.expect_end();
    return e;
}

ForHead parse_for_head(const QString& text)
{
    Parser p(text);
    ForHead head;
    // Targets are read as bare names because expression() would take `x in items` as a membership
    // test. What follows `in` is a full expression, so it may hold filters or a conditional.
    head.targets << p.name();
    while (p.is_op(u",")) {
        p.skip();
        head.targets << p.name();
    }
    if (!p.is_name(u"in"))
        throw TemplateError(QStringLiteral("Expected 'in' in the loop"));
    p.skip();
    head.iterable = p.expression();
    p.expect_end();
    return head;
}

std::pair<QString, ExprPtr> parse_assignment(const QString& text)
{
    Parser p(text);
    const QString name = p.name();
    // Expects the single `=` token; `a == b` arrives as one `==` token and is refused. The target
    // is one plain name, so `a.b = 1` fails at the dot.
    p.expect_op(u"=");
    ExprPtr e = p.expression();
    p.expect_end();
    return {name, std::move(e)};
}

// Recurses over the tree and returns values by copy, leaving tree and scope unchanged. It trusts
// the argument layout built by Parser and indexes `args` unchecked, so a tree made by other means
// must follow the same layout.
TemplateValue evaluate(const Expr& e, const TemplateScope& scope)
{
    switch (e.kind) {
    case Expr::Kind::Literal:
        return e.literal;
    case Expr::Kind::Name: {
        const TemplateValue* v = scope.find(e.name);
        // An unknown name gives null, not an error. Attributes and indexes of null are null again,
        // so a chain such as `a.b.c` survives a missing a.
        return v ? *v : TemplateValue();
    }
    case Expr::Kind::Attr: {
        const TemplateValue base = evaluate(*e.args[0], scope);
        if (base.is_map())
            return base.to_map().value(e.name);
        if (base.is_list() || base.is_string()) {
            bool ok = false;
            const qint64 i = e.name.toLongLong(&ok);
            return ok ? index_value(base, i) : TemplateValue();
        }
        return {};
    }
    case Expr::Kind::Index:
        return index_value(evaluate(*e.args[0], scope), evaluate(*e.args[1], scope));
    case Expr::Kind::Not:
        return !evaluate(*e.args[0], scope).truthy();
    case Expr::Kind::Neg:
    case Expr::Kind::Pos: {
        const TemplateValue v = evaluate(*e.args[0], scope);
        if (!numeric(v))
            fail(QStringLiteral("Cannot negate ") + type_name(v));
        if (e.kind == Expr::Kind::Pos)
            return v;
        return v.is_double() ? TemplateValue(-v.to_double()) : TemplateValue(-as_int(v));
    }
    case Expr::Kind::Binary:
        return arithmetic(e.name, evaluate(*e.args[0], scope), evaluate(*e.args[1], scope));
    case Expr::Kind::And: {
        TemplateValue a = evaluate(*e.args[0], scope);
        // `and` and `or` return one of their operands, not a truth value, so `name or 'none
        // given'` yields a usable text. The right side is evaluated just when it decides the
        // result, and an error in it stays unseen otherwise.
        return a.truthy() ? evaluate(*e.args[1], scope) : a;
    }
    case Expr::Kind::Or: {
        TemplateValue a = evaluate(*e.args[0], scope);
        return a.truthy() ? a : evaluate(*e.args[1], scope);
    }
    case Expr::Kind::Compare: {
        const TemplateValue a = evaluate(*e.args[0], scope);
        const TemplateValue b = evaluate(*e.args[1], scope);
        if (e.name == QStringLiteral("in"))
            return contains(b, a) != e.negated;
        return compare_values(e.name, a, b);
    }
    case Expr::Kind::Test:
        return apply_test(e.name, evaluate(*e.args[0], scope)) != e.negated;
    case Expr::Kind::Filter: {
        const TemplateValue v = evaluate(*e.args[0], scope);
        std::vector<TemplateValue> args;
        for (size_t i = 1; i < e.args.size(); ++i)
            args.push_back(evaluate(*e.args[i], scope));
        return apply_filter(e.name, v, args);
    }
    case Expr::Kind::List: {
        TemplateValue::List list;
        for (const ExprPtr& item : e.args)
            list.append(evaluate(*item, scope));
        return list;
    }
    case Expr::Kind::Cond:
        // Only the chosen branch is evaluated, so the other may contain something that would raise
        // an error. A false condition without an `else` gives null.
        if (evaluate(*e.args[0], scope).truthy())
            return evaluate(*e.args[1], scope);
        return e.args.size() > 2 ? evaluate(*e.args[2], scope) : TemplateValue();
    }
    return {};
}

void visit_name_paths(const Expr& e, const std::function<void(const QStringList&)>& visit)
{
    if (e.kind == Expr::Kind::Name || e.kind == Expr::Kind::Attr) {
        QStringList path;
        const Expr* at = &e;
        // Attr nodes nest with the last attribute outermost, so walking inward and prepending
        // restores the written order: `row.node` starts at node, reaches row and reports ["row",
        // "node"].
        while (at->kind == Expr::Kind::Attr) {
            path.prepend(at->name);
            at = at->args[0].get();
        }
        if (at->kind == Expr::Kind::Name) {
            path.prepend(at->name);
            visit(path);
            return;
        }
        // The chain starts at something other than a name, so its attributes are dropped and the
        // inner expression is searched. `items[i].name` reports ["items"] and ["i"].
        visit_name_paths(*at, visit);
        return;
    }
    const bool optional =
        (e.kind == Expr::Kind::Filter && (e.name == QStringLiteral("default") || e.name == QStringLiteral("d"))) ||
        (e.kind == Expr::Kind::Test &&
         (e.name == QStringLiteral("defined") || e.name == QStringLiteral("undefined") ||
          e.name == QStringLiteral("none")));
    // Skips just the tested value in argument 0; filter arguments are still visited, so
    // `a|default(b)` reports b alone. Both sides of and, or and conditionals are visited,
    // including those evaluate() might pass over.
    for (size_t i = optional ? 1 : 0; i < e.args.size(); ++i)
        visit_name_paths(*e.args[i], visit);
}

} // namespace tolvane
