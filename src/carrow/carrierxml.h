#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QString>
#include <optional>
#include <vector>

// The carrier's XML request and answer, apart from the network. Values go
// into the document as text nodes, so that serialising escapes them: no
// recipient or message text can change the document's structure.
namespace tessel::carrow {

// Reads the template file. False, with the reason, when the file cannot be
// read or is not well-formed XML.
bool LoadTemplate(const QString& path, QDomDocument& document, QString& why);

struct RequestValues {
    QString Username;
    QString Password;
    QString From; // partner id and reply counter
    QString To;
    QString Text;
};

// Appends the values as text to the first "username", "password", "from"
// and "to" elements and replaces the first "text" element's text child.
// False, with the reason, when an element is missing or that "text"
// element does not start with a text child; the document is then partly
// filled.
bool FillTemplate(QDomDocument& document, const RequestValues& values, QString& why);

// The document as sent: UTF-8, declared as such, no whitespace added.
QByteArray RequestBody(const QDomDocument& document);
// A template that gives many request bodies, each the bytes RequestBody
// gives for the template filled with the values. Serialising a document
// that starts with an XML declaration compiles a regular expression every
// time, so the declaration is serialised once and the rest per request.
class RequestTemplate {
public:
    explicit RequestTemplate(const QDomDocument& templ);
    // False, with the reason, as FillTemplate.
    bool Body(const RequestValues& values, QByteArray& body, QString& why) const;

private:
    // Keeps the declaration's text apart from the rest of the document.
    void SplitOffTheDeclaration();
    // The filled template's serialisation cut where the values go: the text
    // between them, and which value goes after each piece. Empty when the
    // template cannot be cut so (each body is then serialised whole).
    void CutAtTheValues();

    QDomDocument rest_; // the template without its declaration, or whole
    QByteArray declaration_; // as the whole document's serialisation writes it
    std::vector<QByteArray> pieces_;
    std::vector<int> slots_; // RequestValues member (0 Username .. 4 Text) after pieces_[i]
};

// The value of the first child of the first "return-code" element as a
// number; nothing, with the reason, when the answer is not XML, has no such
// element or child, or the value is no number.
std::optional<double> ReturnCode(const QByteArray& answer, QString& why);

} // namespace tessel::carrow
