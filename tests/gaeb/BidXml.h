#pragma once

// A GAEB file read back as the tendering side reads a bid: its items and
// categories by ID, with their number parts, the values the bid gives and the
// totals. Read with QXmlStreamReader, apart from the reader under test.

#include "TestSupport.h"

#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace gaebtest {

struct TGaebXml {
    QString Namespace;
    QString Version;
    QString Phase;
    QString BillTotal;          // BoQInfo/Totals/Total
    QStringList Breakdown;      // BoQBkdn types
    QStringList ItemIds;        // in file order
    QStringList CategoryIds;    // in file order
    // By ID: "@RNoPart", "@RNoIndex", "@Element" and the texts of the
    // element's own children (Qty, UP, UPComp1, IT, TimeQu, …).
    QMap<QString, QMap<QString, QString>> Items;
    QMap<QString, QString> CategoryRNoPart;
    QMap<QString, QString> CategoryTotal;
    QMap<QString, QString> Bidder; // CTR/Address
    QString Error;                 // the XML's fault, empty when well formed
};

inline TGaebXml ReadGaebXml(const QByteArray &bytes)
{
    static const QStringList kItemValues{"Qty",     "QtyTBD",  "UP",      "UPComp1", "UPComp2", "UPComp3",
                                         "UPComp4", "UPComp5", "UPComp6", "IT",      "TimeQu",  "NotOffered"};
    TGaebXml g;
    QXmlStreamReader x(bytes);
    QStringList path;          // element names down to the current one
    QStringList categories;    // IDs of the categories around
    QString item;              // the item being read
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            const QString name = x.name().toString();
            const QString parent = path.isEmpty() ? QString() : path.last();
            if (path.isEmpty())
                g.Namespace = x.namespaceUri().toString();
            if (name == QLatin1String("Item") || name == QLatin1String("MarkupItem")) {
                item = x.attributes().value(QStringLiteral("ID")).toString();
                g.ItemIds << item;
                auto &values = g.Items[item];
                values[QStringLiteral("@Element")] = name;
                values[QStringLiteral("@RNoPart")] = x.attributes().value(QStringLiteral("RNoPart")).toString();
                if (x.attributes().hasAttribute(QStringLiteral("RNoIndex")))
                    values[QStringLiteral("@RNoIndex")] = x.attributes().value(QStringLiteral("RNoIndex")).toString();
            } else if (name == QLatin1String("BoQCtgy")) {
                const QString id = x.attributes().value(QStringLiteral("ID")).toString();
                categories << id;
                g.CategoryIds << id;
                g.CategoryRNoPart[id] = x.attributes().value(QStringLiteral("RNoPart")).toString();
            } else if (!item.isEmpty() && (parent == QLatin1String("Item") || parent == QLatin1String("MarkupItem")) &&
                       kItemValues.contains(name)) {
                g.Items[item][name] = x.readElementText();
                continue;
            } else if (name == QLatin1String("Total") && parent == QLatin1String("Totals")) {
                const QString owner = path.size() >= 2 ? path[path.size() - 2] : QString();
                const QString total = x.readElementText();
                if (owner == QLatin1String("BoQInfo"))
                    g.BillTotal = total;
                else if (owner == QLatin1String("BoQCtgy") && !categories.isEmpty())
                    g.CategoryTotal[categories.last()] = total;
                continue;
            } else if (name == QLatin1String("Version") && parent == QLatin1String("GAEBInfo")) {
                g.Version = x.readElementText();
                continue;
            } else if (name == QLatin1String("DP") && parent == QLatin1String("Award")) {
                g.Phase = x.readElementText();
                continue;
            } else if (name == QLatin1String("Type") && parent == QLatin1String("BoQBkdn")) {
                g.Breakdown << x.readElementText();
                continue;
            } else if (path.size() >= 2 && parent == QLatin1String("Address") && path[path.size() - 2] == QLatin1String("CTR")) {
                g.Bidder[name] = x.readElementText();
                continue;
            }
            path << name;
        } else if (x.isEndElement()) {
            const QString name = path.isEmpty() ? QString() : path.takeLast();
            if (name == QLatin1String("Item") || name == QLatin1String("MarkupItem"))
                item.clear();
            else if (name == QLatin1String("BoQCtgy") && !categories.isEmpty())
                categories.removeLast();
        }
    }
    if (x.hasError())
        g.Error = x.errorString();
    return g;
}

// The GAEB 3.3 schema of a phase ("84") beside the repository
// (../shared/gaeb/, not part of it), empty when absent.
inline QString Schema(const QString &phase = QStringLiteral("84"))
{
    const QString path = kxtest::sourceDir() +
                         QStringLiteral("/../shared/gaeb/GAEB_DA_XML_%1_3.3_2021-05.xsd").arg(phase);
    return QFileInfo::exists(path) ? QFileInfo(path).canonicalFilePath() : QString();
}

// Why the schema check cannot run, empty when it can.
inline QString SchemaMissing(const QString &phase = QStringLiteral("84"))
{
    if (QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty())
        return QStringLiteral("xmllint (libxml2-utils) ist nicht installiert: die Prüfung gegen das GAEB-Schema "
                              "wird übersprungen");
    if (Schema(phase).isEmpty())
        return QStringLiteral("Das GAEB-Schema ../shared/gaeb/GAEB_DA_XML_%1_3.3_2021-05.xsd fehlt: die Prüfung "
                              "gegen das Schema wird übersprungen")
            .arg(phase);
    return {};
}

// xmllint's complaints about the file, empty when the schema accepts it.
inline QString SchemaErrors(const QByteArray &xml, const QString &phase = QStringLiteral("84"))
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("LV.X") + phase);
    if (!kxtest::writeFile(file, xml))
        return QStringLiteral("cannot write %1").arg(file);
    QProcess p;
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"), Schema(phase), file});
    if (!p.waitForFinished(60000))
        return QStringLiteral("xmllint did not finish");
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return {};
    return QString::fromUtf8(p.readAllStandardError());
}

} // namespace gaebtest
