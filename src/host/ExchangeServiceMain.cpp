// kx-exchange-service: stands in for the host's exchange service, so the
// program can run without the host (demo, end-to-end tests).

#include "host/UExchangeService.h"
#include "host/UHostPlatform.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextStream>
#include <QTranslator>

namespace {
// The help text below states these numbers and their meaning, so a change here has to be made
// there too.
constexpr int kExitStartFailed = 1;
constexpr int kExitUsage = 2;
} // namespace

// Turns the options into one TExchangeServiceConfig, starts the service and then stays in the
// event loop until a stop signal ends it. The ready line and the line for each command go to
// stdout, complaints to stderr, so a calling script can read the two apart.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kx-exchange-service"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KX_VERSION));
    // The parser's own texts ("Aufruf:", the help option) in German, like ours.
    QTranslator qtTexts;
    // A missing translation is no error: the parser then keeps its English texts. The translator
    // has to live as long as the application uses it, because installTranslator does not take
    // ownership.
    if (qtTexts.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Ersatz für den Austauschdienst von Tarvex: beantwortet die Befehle von kalkulation aus einem\n"
                       "Auftragsdokument und einem Datenordner, bis SIGINT oder SIGTERM kommt.\n"
                       "Rückgabewert: 0 beendet, 1 Start fehlgeschlagen, 2 falscher Aufruf.\n"
                       "Ausführlich: man kx-exchange-service"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption order(QStringLiteral("order"), QStringLiteral("Auftragsdokument für \"GETJSON\"."),
                                   QStringLiteral("DATEI"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Datenordner, Antwort auf \"DBPATH\"."),
                                  QStringLiteral("ORDNER"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Dienstname (sonst ein neuer eindeutiger)."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption metrics(QStringLiteral("metrics"), QStringLiteral("Antwort auf \"OFFICEMETRICS\"."),
                                     QStringLiteral("TEXT"));
    // The default "1" is needed here as well as in the config struct: the value read from the
    // parser overwrites the struct's own default even when the option is not given.
    const QCommandLineOption canPost(QStringLiteral("can-post"),
                                     QStringLiteral("Antwort auf \"CANPOSTJSON\" (Vorgabe 1)."), QStringLiteral("TEXT"),
                                     QStringLiteral("1"));
    const QCommandLineOption received(QStringLiteral("received"),
                                      QStringLiteral("Ordner für jedes empfangene \"OUTDATA\"-Dokument."),
                                      QStringLiteral("ORDNER"));
    const QCommandLineOption answer(QStringLiteral("answer"),
                                    QStringLiteral("Antwortet BEFEHL mit TEXT statt wie sonst (auch leer); "
                                                   "mehrfach möglich."),
                                    QStringLiteral("BEFEHL=TEXT"));
    const QCommandLineOption silent(QStringLiteral("silent"),
                                    QStringLiteral("Liest BEFEHL, antwortet aber nie; mehrfach möglich."),
                                    QStringLiteral("BEFEHL"));
    parser.addOptions({order, data, name, metrics, canPost, received, answer, silent});
    // For --help and --version this call prints and ends the process itself, so the code below
    // runs only for a real start.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    // isSet only tells whether the option was given. An empty value such as --order "" passes here
    // and is refused by Start with its own message. Stray arguments count as a usage error, so a
    // forgotten option name does not go unnoticed.
    if (!parser.isSet(order) || !parser.isSet(data) || !parser.positionalArguments().isEmpty()) {
        err << "kx-exchange-service: --order DATEI und --data ORDNER sind anzugeben.\n"
            << "Aufruf: kx-exchange-service --order DATEI --data ORDNER [--name NAME] [--metrics TEXT]"
               " [--can-post TEXT] [--received ORDNER] [--answer BEFEHL=TEXT]... [--silent BEFEHL]..."
            << Qt::endl;
        return kExitUsage;
    }

    TExchangeServiceConfig config;
    config.orderFile = parser.value(order);
    config.dataDir = parser.value(data);
    config.name = parser.value(name);
    config.metrics = parser.value(metrics);
    config.canPost = parser.value(canPost);
    config.receivedDir = parser.value(received);
    for (const QString &given : parser.values(answer)) {
        // The split is at the first '=', so TEXT may contain more of them: "DBPATH=a=b" answers
        // DBPATH with "a=b", and "DBPATH=" answers it with empty text. Without '=' the index is
        // -1, without a command it is 0, and both are refused.
        const qsizetype eq = given.indexOf(u'=');
        if (eq <= 0) {
            err << "kx-exchange-service: --answer braucht BEFEHL=TEXT, nicht \"" << given << "\"." << Qt::endl;
            return kExitUsage;
        }
        // When a command is given twice, the later text replaces the earlier one.
        config.answers.insert(given.left(eq), given.mid(eq + 1));
    }
    // A command listed here and under --answer stays silent, since Answer looks at this list
    // first.
    config.silent = parser.values(silent);

    TStopSignals stopSignals; // before listening: a stop that comes early still ends cleanly
    QObject::connect(&stopSignals, &TStopSignals::stopRequested, &app, &QCoreApplication::quit);

    TExchangeService service(config);
    // The lambdas hold references to out and err, which are declared before the service and
    // therefore outlive it. Qt::endl flushes, so a process reading the pipe gets each line at
    // once.
    QObject::connect(&service, &TExchangeService::answered, [&out](const QString &line) { out << line << Qt::endl; });
    QObject::connect(&service, &TExchangeService::problem,
                     [&err](const QString &line) { err << "kx-exchange-service: " << line << Qt::endl; });
    QString error;
    if (!service.Start(&error)) {
        err << "kx-exchange-service: " << error << Qt::endl;
        return kExitStartFailed;
    }
    // Printed only after Start has begun to listen and written the service file, so whoever waits
    // for this line can connect right away. It also reveals the name when a fresh one was
    // generated.
    out << "kx-exchange-service bereit: " << service.Name() << Qt::endl;
    const int rc = app.exec();
    // Cleans up while the streams and signal handling still exist; the destructor's own Stop then
    // finds nothing left to do.
    service.Stop();
    return rc;
}
