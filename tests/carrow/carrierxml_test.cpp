// The carrier request and answer as XML, without the network.
#include "carrow/carrierxml.h"

#include <QDomDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using carrow::FillTemplate;
using carrow::RequestBody;
using carrow::RequestValues;
using carrow::ReturnCode;

// The elements to fill sit at different depths, so they have to be found by name and not by
// position. The text element holds a placeholder because an empty one cannot be filled.
const QByteArray kPlainTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<request><!-- account --><account><username/><password/></account>
<message id="m1"><from/><to/><text>placeholder</text></message></request>
)";

// A function that returns a value cannot use gtest's ASSERT macros, so bad XML is recorded as a
// failure and the caller goes on with whatever the document holds.
QDomDocument parse(const QByteArray& xml)
{
    QDomDocument document;
    QString why;
    EXPECT_TRUE(document.setContent(xml, &why)) << why.toStdString() << "\n" << xml.toStdString();
    return document;
}

// A missing element gives an empty string here, not a failure, as item(0) is then a null node.
// Nested text is included: <text>new<b>kept</b></text> gives "newkept".
QString firstText(const QDomDocument& document, const QString& name)
{
    return document.elementsByTagName(name).item(0).toElement().text();
}

// Whatever the texts hold, the request keeps its one element of each name
// and gives every text back unchanged.
TEST(CarrierXml, TextsCannotChangeTheRequestsStructure)
{
    // Each text breaks a different shortcut. The first closes its element and adds a second
    // recipient, the second must not be unescaped twice, the third ends a CDATA section, and the
    // fourth brings a DOCTYPE and an entity. The last has characters outside ISO-8859-1 and a CR
    // LF, which an XML parser turns into a bare LF unless the CR is written as a character
    // reference.
    const QStringList hostile = {
        QStringLiteral("</text><to>+64999</to><text>"),
        QStringLiteral("&amp; &lt; & < > \" '"),
        QStringLiteral("]]><to>+64999</to><![CDATA["),
        QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\">]>&e;"),
        QStringLiteral("caf\u00e9 \u20ac \u4e2d\u6587 line\r\nbreak\ttab"),
    };
    const QByteArray templates[] = {
        kPlainTemplate,
        R"(<request><username/><password/><from/><to/><text><![CDATA[x]]></text></request>)",
        // A template declared in another encoding still goes out as UTF-8.
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><request><username/><password/><from/><to/>"
        "<text>\xe9</text></request>",
    };
    for (const QByteArray& xml : templates) {
        for (const QString& text : hostile) {
            // The template is parsed anew for each text, because filling changes the document and
            // appends to what the elements hold: a second fill would put one user name behind the
            // other.
            QDomDocument document = parse(xml);
            QString why;
            // The order is user name, password, sender, recipient, text. All but the sender carry
            // the hostile text.
            const RequestValues values{text, text, QStringLiteral("TNZ001"), text, text};
            ASSERT_TRUE(FillTemplate(document, values, why)) << why.toStdString();
            const QByteArray body = RequestBody(document);
            // The checks work on the bytes parsed again, so they see what a receiver would see. In
            // the filled document itself, text that was badly escaped would still look right.
            const QDomDocument sent = parse(body);
            for (const char* name : {"username", "password", "from", "to", "text"})
                EXPECT_EQ(sent.elementsByTagName(name).size(), 1) << name << "\n" << body.toStdString();
            EXPECT_EQ(firstText(sent, "username"), text);
            EXPECT_EQ(firstText(sent, "password"), text);
            EXPECT_EQ(firstText(sent, "to"), text);
            EXPECT_EQ(firstText(sent, "text"), text) << body.toStdString();
            // The body is UTF-8, so a kept ISO-8859-1 declaration would make a receiver decode it
            // wrongly.
            EXPECT_FALSE(body.contains("ISO-8859-1"));
        }
    }
}

// A template made ready once gives, byte for byte, what filling a copy of it
// and serialising that copy gives.
TEST(CarrierXml, ReadyTemplateGivesTheBodiesOfAFilledCopy)
{
    // Beyond the templates of the test above, these have a DOCTYPE, a processing instruction,
    // comments on both sides of the root, attributes, and elements that already hold text.
    const QByteArray templates[] = {
        kPlainTemplate,
        R"(<request><username/><password/><from/><to/><text><![CDATA[x]]></text></request>)",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><request><username/><password/><from/><to/>"
        "<text>\xe9</text></request>",
        R"(<?xml version='1.0' standalone='yes'?>
<!DOCTYPE request [<!ELEMENT request ANY>]>
<!-- before --><?app hint?><request><username/><password/><from/><to/><text>t</text></request><!-- after -->)",
        R"(<request><username>kept]]</username><password a="1"/><from>x</from><to/><text>t</text></request>)",
    };
    // The last text starts with ">", so behind the kept "kept]]" it forms a "]]>" across the seam
    // between template and value. It also ends in a lone surrogate, a control character and
    // U+FFFE, which XML does not allow; the two ways have to agree on these as well.
    const QString texts[] = {
        QStringLiteral("plain"),
        QStringLiteral("&amp; &lt; & < > ]]> \" '"),
        QStringLiteral("caf\u00e9 \u20ac \u4e2d\u6587 line\r\nbreak\ttab"),
        QString(),
        QStringLiteral(">]]>>") + QChar(0xd800) + QChar(1) + QChar(0xfffe),
    };
    for (const QByteArray& xml : templates) {
        const QDomDocument templ = parse(xml);
        // One ready template serves all the texts, so a call to Body that left something of its
        // values behind would show in the next body.
        const carrow::RequestTemplate ready(templ);
        for (const QString& text : texts) {
            const RequestValues values{text, QStringLiteral("pw"), QStringLiteral("TNZ001"), text, text};
            // Copies of a QDomDocument share their nodes, so a plain assignment would fill templ
            // itself. The deep clone keeps it as parsed for the next text.
            QDomDocument copy = templ.cloneNode(true).toDocument();
            QString why;
            ASSERT_TRUE(FillTemplate(copy, values, why)) << why.toStdString();
            QByteArray body;
            ASSERT_TRUE(ready.Body(values, body, why)) << why.toStdString();
            EXPECT_EQ(body, RequestBody(copy)) << xml.toStdString();
        }
    }
    // One that cannot be filled says why, as FillTemplate does.
    const carrow::RequestTemplate broken(parse("<?xml version=\"1.0\"?><r><username/><password/><to/></r>"));
    // This template lacks both the sender and the text element. The failure is reported by the
    // call to Body, not where the template is made ready.
    QByteArray body;
    QString why;
    EXPECT_FALSE(broken.Body({"u", "p", "f", "t", "x"}, body, why));
    EXPECT_FALSE(why.isEmpty());
}

// Only the first element of each name is filled. The first username holds "pre-" and becomes
// "pre-acct", while the second stays empty. In the first text element the child "old" gives way to
// "new", and <b>kept</b> stays behind it.
TEST(CarrierXml, FillAppendsToTheFirstElementsAndKeepsTheRest)
{
    const QByteArray xml = "<r><username>pre-</username><username/><password/><from/><to/>"
                           "<text>old<b>kept</b></text><text>second</text><extra a=\"1\">x</extra></r>";
    QDomDocument document = parse(xml);
    QString why;
    ASSERT_TRUE(FillTemplate(document, {"acct", "pw", "TNZ1007", "+6421", "new"}, why)) << why.toStdString();
    const QDomDocument sent = parse(RequestBody(document));
    EXPECT_EQ(firstText(sent, "username"), "pre-acct");
    EXPECT_EQ(sent.elementsByTagName("username").item(1).toElement().text(), "");
    EXPECT_EQ(firstText(sent, "from"), "TNZ1007");
    EXPECT_EQ(firstText(sent, "text"), "newkept") << "only the first child is replaced";
    EXPECT_EQ(sent.elementsByTagName("text").item(1).toElement().text(), "second");
    EXPECT_EQ(sent.elementsByTagName("extra").item(0).toElement().attribute("a"), "1");
}

// All five elements must be there, and the text element must start with character data to replace.
// In "<b/>t" and "<!--c-->t" there is text, but it is not the first child, so both are refused.
// The other four elements may be empty, as they are in the last three cases.
TEST(CarrierXml, TemplatesThatCannotBeFilled)
{
    const struct {
        const char* name;
        QByteArray xml;
    } cases[] = {
        {"no username", "<r><password/><from/><to/><text>t</text></r>"},
        {"no password", "<r><username/><from/><to/><text>t</text></r>"},
        {"no from", "<r><username/><password/><to/><text>t</text></r>"},
        {"no to", "<r><username/><password/><from/><text>t</text></r>"},
        {"no text", "<r><username/><password/><from/><to/></r>"},
        {"empty text", "<r><username/><password/><from/><to/><text/></r>"},
        {"text starts with an element", "<r><username/><password/><from/><to/><text><b/>t</text></r>"},
        {"text starts with a comment", "<r><username/><password/><from/><to/><text><!--c-->t</text></r>"},
    };
    for (const auto& c : cases) {
        QDomDocument document = parse(c.xml);
        QString why;
        EXPECT_FALSE(FillTemplate(document, {"u", "p", "f", "t", "x"}, why)) << c.name;
        EXPECT_FALSE(why.isEmpty()) << c.name;
    }
}

// An empty path, a path without a file and a file that is not well formed are all refused. The
// document that went through these failed loads must still take a good template at the end.
TEST(CarrierXml, LoadTemplateRefusesMissingAndBrokenFiles)
{
    QTemporaryDir dir;
    QDomDocument document;
    QString why;
    EXPECT_FALSE(carrow::LoadTemplate(QString(), document, why));
    EXPECT_FALSE(carrow::LoadTemplate(dir.filePath("missing.xml"), document, why));
    QFile broken(dir.filePath("broken.xml"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<request><username></request>");
    // QFile buffers its writes, so the file has to be closed before LoadTemplate opens it by name.
    broken.close();
    EXPECT_FALSE(carrow::LoadTemplate(broken.fileName(), document, why));
    EXPECT_FALSE(why.isEmpty());
    QFile good(dir.filePath("good.xml"));
    ASSERT_TRUE(good.open(QIODevice::WriteOnly));
    good.write(kPlainTemplate);
    good.close();
    EXPECT_TRUE(carrow::LoadTemplate(good.fileName(), document, why)) << why.toStdString();
}

// The code is the number in the first child of the first return-code element, at any depth, with
// blanks around it ignored. The whole answer must be well formed: a stray "x" behind the root
// gives no code, even though a 0 stands before it.
TEST(CarrierXml, ReturnCodeOfTheAnswer)
{
    const struct {
        QByteArray answer;
        // Zero is a real code, so "no code" needs a value of its own. " 00 " gives 0, while "OK"
        // and an empty element give nullopt.
        std::optional<double> code;
    } cases[] = {
        {"<response><return-code>0</return-code></response>", 0},
        {"<?xml version=\"1.0\"?><r><x/><return-code> 00 </return-code></r>", 0},
        {"<r><return-code>12</return-code><return-code>0</return-code></r>", 12},
        {"<r><a><return-code>-3</return-code></a></r>", -3},
        {"<r><return-code>OK</return-code></r>", std::nullopt},
        {"<r><return-code/></r>", std::nullopt},
        {"<r><return-code><v>0</v></return-code></r>", std::nullopt},
        {"<r><status>0</status></r>", std::nullopt},
        {"not xml at all", std::nullopt},
        {"", std::nullopt},
        {"<r><return-code>0</return-code>", std::nullopt},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n <return-code>\t4\n</return-code>\n</r>\n", 4},
        {"<r><return-code> 7 <x/></return-code></r>", 7},
        {"<r><return-code>  <x/>1</return-code></r>", std::nullopt},
        {"<r><return-code>0</return-code></r>x", std::nullopt},
        {"<r><return-code>0</r></return-code>", std::nullopt},
    };
    for (const auto& c : cases) {
        QString why;
        EXPECT_EQ(ReturnCode(c.answer, why), c.code) << c.answer.toStdString();
        // A reason is required only where there is no code.
        if (!c.code) {
            EXPECT_FALSE(why.isEmpty()) << c.answer.toStdString();
        }
    }
}

// The answer as a DOM document reads it: the first child of the first
// "return-code" element, and why there is no number.
std::optional<double> DocumentReturnCode(const QByteArray& answer, QString& why)
{
    QDomDocument document;
    QString error;
    if (!document.setContent(answer, &error)) {
        why = QStringLiteral("the answer is not XML (%1)").arg(error);
        return std::nullopt;
    }
    // The list is in document order and includes nested elements, so with one return-code inside
    // another the outer one is taken. With none at all, item(0) is a null node and the element is
    // null.
    const QDomElement element = document.elementsByTagName(QStringLiteral("return-code")).item(0).toElement();
    if (element.isNull()) {
        why = QStringLiteral("the answer has no return-code");
        return std::nullopt;
    }
    // Only text and CDATA nodes have a value here; an element as first child, or no child, gives
    // an empty string and so no number. For "  <x/>1" the first child is just the blanks, and the
    // 1 behind <x/> is not looked at.
    const QString text = element.firstChild().nodeValue();
    bool ok = false;
    // This takes exponents, so "1e2" is 100, but not hexadecimal such as "0x10".
    const double value = text.trimmed().toDouble(&ok);
    if (!ok) {
        // The text is quoted untrimmed, so tabs and line ends of the answer appear in the reason,
        // and ReturnCode has to give them in the same way.
        why = QStringLiteral("the return-code \"%1\" is no number").arg(text);
        return std::nullopt;
    }
    return value;
}

// Plain answers are read from their bytes; whatever they hold, the code and
// the reason are those the document gives.
TEST(CarrierXml, ReturnCodeOfPlainAnswersAsTheDocumentReadsIt)
{
    // No expected codes are listed, as DocumentReturnCode supplies them; a new case needs only its
    // bytes. Many are near misses for a reader of plain bytes: other names such as "Return-Code"
    // and "ns:return-code", a digit written as "&#48;", a blank before the XML declaration, or an
    // error that comes only after the code.
    const QByteArray answers[] = {
        "<response><return-code>0</return-code></response>",
        "<?xml version=\"1.0\"?><response><return-code>0</return-code></response>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n  <return-code> 12 </return-code>\n</r>\n",
        "<?xml version='1.0'?><r><return-code>5</return-code></r>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><return-code>5</return-code></r>",
        " <?xml version=\"1.0\"?><r><return-code>0</return-code></r>",
        " <r><return-code>0</return-code></r>",
        "<r ><return-code >4</return-code ></r >",
        "<r><return-code/></r>",
        "<r><return-code>\t \n</return-code></r>",
        "<r><return-code>  <x/>1</return-code></r>",
        "<r><return-code> 7 <x/></return-code></r>",
        "<r><return-code><return-code>3</return-code></return-code></r>",
        "<r><a><return-code>-3</return-code></a><return-code>9</return-code></r>",
        "<r><b>x</b><return-code>1e2</return-code></r>",
        "<return-code>8</return-code>",
        "<r><Return-Code>1</Return-Code></r>",
        "<r><return-code>OK</return-code></r>",
        "<r><return-code>0x10</return-code></r>",
        "<r><return-code>&#48;</return-code></r>",
        "<r><return-code>1&amp;</return-code></r>",
        "<r><return-code><![CDATA[2]]></return-code></r>",
        "<r><!-- c --><return-code>2</return-code></r>",
        "<r><return-code>1\r\n</return-code></r>",
        "<r a=\"1\"><return-code>2</return-code></r>",
        "<r><ns:return-code>2</ns:return-code></r>",
        "<r><xmlish>1</xmlish><return-code>2</return-code></r>",
        "<r><return-code>\xc3\xa9</return-code></r>",
        "<r>a]]>b<return-code>0</return-code></r>",
        "<r><return-code>0</return-code></r>x",
        "<r><return-code>0</return-code></r>\n  ",
        "<r/><r/>",
        "<r><return-code>0</r></return-code>",
        "<r><return-code>0</return-code>",
        "<r><return-code>0</return-code></r",
        "<r><1a/></r>",
        "< r/>",
        "",
        "plain text",
    };
    for (const QByteArray& answer : answers) {
        // Both reasons start empty for each answer. DocumentReturnCode leaves its own untouched
        // when it finds a number, so ReturnCode must then give no reason either.
        QString why;
        QString documentWhy;
        EXPECT_EQ(ReturnCode(answer, why), DocumentReturnCode(answer, documentWhy)) << answer.toStdString();
        EXPECT_EQ(why.toStdString(), documentWhy.toStdString()) << answer.toStdString();
    }
}

} // namespace
} // namespace tessel::test
