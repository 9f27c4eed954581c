/*
 * Turns an XML document into a flat vector of nodes linked by indices, and lets light handles of
 * tree pointer and index walk it. Read pulls tokens from the stream reader and Append hangs each
 * new node under its parent as the last child, so siblings keep document order. A handle reads
 * straight from the tree's vectors, so it is valid only while that tree stays in place and is not
 * parsed again. A handle without a tree is the null node, on which the accessors return empty
 * results, so lookups can be chained.
 */
#include "gaeb/UXmlTree.h"

#include <QXmlStreamReader>

namespace {

// Blanks between elements that hold a line break are the markup's layout.
bool IsLayout(QStringView text)
{
    // A blank between two inline elements on one line has no break and so stays part of the text.
    for (const QChar c : text)
        if (c == u'\n' || c == u'\r')
            return true;
    return false;
}

} // namespace

// A negative namespace index marks a text node; the null node is neither text nor element.
bool TXmlNode::isText() const
{
    return m_tree && m_tree->m_nodes[m_index].ns < 0;
}

bool TXmlNode::isElement() const
{
    return m_tree && m_tree->m_nodes[m_index].ns >= 0;
}

QString TXmlNode::localName() const
{
    return isElement() ? m_tree->m_nodes[m_index].value : QString();
}

QString TXmlNode::namespaceURI() const
{
    return isElement() ? m_tree->m_namespaces[static_cast<std::size_t>(m_tree->m_nodes[m_index].ns)] : QString();
}

QString TXmlNode::nodeValue() const
{
    return isText() ? m_tree->m_nodes[m_index].value : QString();
}

QString TXmlNode::attribute(QStringView name) const
{
    if (!isElement())
        return {};
    const TXmlTree::Node &n = m_tree->m_nodes[m_index];
    // An element's attributes lie side by side in the shared list. Names are compared without
    // prefix, and the first match wins.
    for (int i = n.attrFirst; i < n.attrFirst + n.attrCount; ++i)
        if (m_tree->m_attributes[static_cast<std::size_t>(i)].first == name)
            return m_tree->m_attributes[static_cast<std::size_t>(i)].second;
    return {};
}

void TXmlNode::AppendText(QString &out) const
{
    if (isText()) {
        out += nodeValue();
        return;
    }
    for (TXmlNode c = firstChild(); !c.isNull(); c = c.nextSibling())
        c.AppendText(out);
}

QString TXmlNode::text() const
{
    QString out;
    AppendText(out);
    return out;
}

TXmlNode TXmlNode::firstChild() const
{
    if (!m_tree)
        return {};
    const int first = m_tree->m_nodes[m_index].first;
    return first < 0 ? TXmlNode() : TXmlNode(m_tree, first);
}

TXmlNode TXmlNode::nextSibling() const
{
    if (!m_tree)
        return {};
    const int next = m_tree->m_nodes[m_index].next;
    return next < 0 ? TXmlNode() : TXmlNode(m_tree, next);
}

TXmlNode TXmlNode::firstChildElement() const
{
    TXmlNode c = firstChild();
    while (!c.isNull() && !c.isElement())
        c = c.nextSibling();
    return c;
}

TXmlNode TXmlNode::nextSiblingElement() const
{
    TXmlNode c = nextSibling();
    while (!c.isNull() && !c.isElement())
        c = c.nextSibling();
    return c;
}

int TXmlTree::Append(int parent, Node node)
{
    node.parent = parent;
    const int index = static_cast<int>(m_nodes.size());
    m_nodes.push_back(std::move(node));
    if (parent >= 0) {
        // Taken only after the push_back, which may move the nodes and would leave an earlier
        // reference dangling.
        Node &p = m_nodes[static_cast<std::size_t>(parent)];
        if (p.last >= 0)
            m_nodes[static_cast<std::size_t>(p.last)].next = index;
        else
            p.first = index;
        p.last = index;
    }
    return index;
}

bool TXmlTree::Read(QXmlStreamReader &reader)
{
    m_nodes.clear();
    m_attributes.clear();
    m_namespaces.clear();
    int current = -1;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            Node n;
            const QStringView ns = reader.namespaceUri();
            // Only the last entry is compared, so namespaces A, B, A give indices 0, 1, 2: compare
            // the strings, not the indices.
            if (m_namespaces.empty() || m_namespaces.back() != ns)
                m_namespaces.push_back(ns.toString());
            n.ns = static_cast<int>(m_namespaces.size() - 1);
            n.value = reader.name().toString();
            const QXmlStreamAttributes attributes = reader.attributes();
            n.attrFirst = static_cast<int>(m_attributes.size());
            n.attrCount = static_cast<int>(attributes.size());
            for (const QXmlStreamAttribute &a : attributes)
                m_attributes.emplace_back(a.name().toString(), a.value().toString());
            current = Append(current, std::move(n));
            break;
        }
        case QXmlStreamReader::EndElement:
            // Back to the enclosing element, or to -1 once the root closes.
            current = m_nodes[static_cast<std::size_t>(current)].parent;
            break;
        case QXmlStreamReader::Characters:
            // Text outside the root has no parent and is dropped.
            if (current >= 0 && !(reader.isWhitespace() && IsLayout(reader.text()))) {
                Node n;
                n.value = reader.text().toString();
                Append(current, std::move(n));
            }
            break;
        default:
            break; // comments, processing instructions, the document type
        }
    }
    if (reader.hasError()) {
        m_errorLine = static_cast<int>(reader.lineNumber());
        m_errorColumn = static_cast<int>(reader.columnNumber());
        // Drops the partial tree, so Root() is null after a failure.
        m_nodes.clear();
        return false;
    }
    return !m_nodes.empty();
}

bool TXmlTree::Parse(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    return Read(reader);
}

bool TXmlTree::Parse(const QString &text)
{
    QXmlStreamReader reader(text);
    return Read(reader);
}

TXmlNode TXmlTree::Root() const
{
    // The document element is appended first, hence index 0.
    return m_nodes.empty() ? TXmlNode() : TXmlNode(this, 0);
}
