#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <vector>

class QXmlStreamReader;
class TXmlTree;

// One node of a TXmlTree: an element or a run of text, or null. A handle:
// cheap to copy, valid while its tree lives.
class TXmlNode {
public:
    TXmlNode() = default;

    bool isNull() const { return !m_tree; }
    bool isText() const;
    bool isElement() const;
    // An element's local name (without prefix) and namespace.
    QString localName() const;
    QString namespaceURI() const;
    // A text node's text.
    QString nodeValue() const;
    // An element's attribute; empty when it has none of that name.
    QString attribute(QStringView name) const;
    // The text of every text node below, in document order.
    QString text() const;

    TXmlNode firstChild() const;
    TXmlNode nextSibling() const;
    TXmlNode firstChildElement() const;
    TXmlNode nextSiblingElement() const;

private:
    friend class TXmlTree;
    TXmlNode(const TXmlTree *tree, int index) : m_tree(tree), m_index(index) {}
    void AppendText(QString &out) const;

    const TXmlTree *m_tree = nullptr;
    int m_index = -1;
};

// An XML document read whole into a light tree, for readers that look
// around in it (a tender's texts and their neighbours) rather than stream.
// Lighter than Qt's DOM, and unlike it keeps the blank between two inline
// elements of a line ("<span>Pflaster</span> <span>Gehweg</span>"); runs of
// blanks with a line break, the markup's own layout, are dropped.
class TXmlTree {
public:
    // Reads bytes (encoding by their declaration) or text; false on a
    // document that is not well-formed, with where it broke.
    bool Parse(const QByteArray &bytes);
    bool Parse(const QString &text);
    int ErrorLine() const { return m_errorLine; }
    int ErrorColumn() const { return m_errorColumn; }

    // The document element; null before a successful Parse.
    TXmlNode Root() const;

private:
    friend class TXmlNode;
    struct Node {
        int parent = -1;
        int first = -1; // first child
        int last = -1;  // last child
        int next = -1;  // next sibling
        int ns = -1;    // index into m_namespaces; -1 for a text node
        int attrFirst = 0;
        int attrCount = 0;
        QString value; // an element's local name, a text node's text
    };

    bool Read(QXmlStreamReader &reader);
    int Append(int parent, Node node);

    std::vector<Node> m_nodes;
    std::vector<std::pair<QString, QString>> m_attributes;
    std::vector<QString> m_namespaces;
    int m_errorLine = 0;
    int m_errorColumn = 0;
};
