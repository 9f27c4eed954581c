/*
 * Builds the program's message and question boxes as modal dialogs and returns the user's answer.
 * ShowMessageBox and AskQuestion each put a box on the stack and block in exec; the constructor
 * creates both button bars, shows the one that fits the kind, and sizes and centres the box. Input
 * ends in accept for "Ja" and in reject for the other ways out, so closing, Escape and a followed
 * link all count as no. Keys pass through eventFilter before the buttons see them. While open, the
 * box takes the activation back when it loses it, until m_followingLink is set.
 */
#include "ui/dialogs/UFSBBox.h"

#include "ui/dialogs/UFormPlacement.h"
#include "ui/dialogs/UHtmlLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTimer>

namespace {

// Counted from the first line that is not empty; empty lines after it count as well.
constexpr int kMaxLines = 21;
const QLatin1String kElision("<br>................<br>");

constexpr int kClientWidth = 406;
constexpr int kBarHeight = 35;
constexpr int kBarGap = 2;          // between the message and its bar
constexpr int kHelpPadding = 5;     // below the help text
constexpr int kButtonWidth = 77;
constexpr int kButtonHeight = 25;
constexpr int kHelpButtonX = 93;
constexpr int kHelpButtonWidth = 94;
constexpr int kButtonSpacing = 6;
constexpr int kBarMargin = 8;
constexpr int kIconSize = 24;
constexpr int kLabelMargin = 8;
constexpr int kWideScreen = 800;     // wider screens get larger fonts
constexpr int kBoxFontPt = 8;
constexpr int kWideBoxFontPt = 9;
constexpr int kWideLabelFontPt = 10;
// Applied to kButtonWidth and cut to whole pixels: 77 * 1.1 = 84.7 gives 84.
constexpr double kWideCloseFactor = 1.1;
constexpr double kMaxHeightShare = 0.7;

void setPointSize(QWidget *w, int pt)
{
    QFont f = w->font();
    f.setPointSize(pt);
    w->setFont(f);
}

// A screen reader meets a message as an alert and a question as a dialog.
QAccessibleInterface *BoxFactory(const QString &key, QObject *object)
{
    // Qt offers the factory objects of other classes too; null leaves them to the next factory or
    // to Qt's own interfaces.
    if (key != QLatin1String("TFSB_BOX"))
        return nullptr;
    auto *box = qobject_cast<TFSB_BOX *>(object);
    if (!box)
        return nullptr;
    return new QAccessibleWidget(
        box, box->kind() == TFSB_BOX::Kind::Question ? QAccessible::Dialog : QAccessible::AlertMessage);
}

} // namespace

QString TextToBoxMarkup(const QString &text)
{
    QString t = text;
    // Both kinds of break end up as CR LF here, so a text may mix them. Just the exact tag <BR>,
    // in any case, is converted: a form such as <br/> stays in its line as markup and does not
    // count towards the line limit.
    t.replace(QLatin1String("\r\n"), QLatin1String("<BR>"));
    t.replace(QLatin1String("<BR>"), QLatin1String("\r\n"), Qt::CaseInsensitive);
    // CR LF has to come first among the alternatives, or a pair would split twice and leave an
    // empty line in between.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = t.split(lineBreak);
    if (!lines.isEmpty() && lines.last().isEmpty() && t.endsWith(u'\n'))
        lines.removeLast(); // a final line break ends the last line, it opens none

    QString result;
    int joined = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (joined == kMaxLines && i < lines.size()) {
            result += kElision + lines.last();
            break;
        }
        // While result is empty, empty lines are skipped without being counted, which removes the
        // leading ones. A text of nothing but breaks gives an empty result.
        if (!result.isEmpty()) {
            result += QLatin1String("<br>") + lines[i];
            ++joined;
        } else if (!lines[i].isEmpty()) {
            result = lines[i];
            joined = 1;
        }
    }
    return result;
}

TFSB_BOX::TFSB_BOX(Kind kind, const QString &text, const QString &helpText, const QString &caption)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::WindowStaysOnTopHint),
      m_kind(kind), m_helpText(helpText)
{
    // The static initialiser runs once per process, so the factory is registered with the first
    // box and not again with later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(BoxFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("TFSB_BOX"));
    // The callers hold the box on the stack, so closing it must not delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setModal(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setPointSize(this, kBoxFontPt);

    HTMLabel = new THTMLabel(this);
    HTMLabel->setObjectName(QStringLiteral("HTMLabel"));
    HTMLabel->setContentsMargins(kLabelMargin, kLabelMargin, kLabelMargin, kLabelMargin);

    // Each bar gets its own help button. BtnHelp later points to the one in the visible bar; the
    // other stays hidden with its bar.
    QPushButton *questionHelp = nullptr;
    QPushButton *messageHelp = nullptr;
    QuestionBar = makeBar(QStringLiteral("question"), &questionHelp);
    QuestionBar->setObjectName(QStringLiteral("QuestionBar"));
    BtnYes = new QPushButton(QStringLiteral("Ja"), QuestionBar);
    BtnNo = new QPushButton(QStringLiteral("Nein"), QuestionBar);
    BtnYes->setObjectName(QStringLiteral("BtnYes"));
    BtnNo->setObjectName(QStringLiteral("BtnNo"));
    // Placed from the right edge: "Nein" starts at 406 - 8 - 77 = 321, "Ja" at 321 - 6 - 77 = 238,
    // both 5 pixels below the bar's top.
    BtnNo->setGeometry(kClientWidth - kBarMargin - kButtonWidth, (kBarHeight - kButtonHeight) / 2, kButtonWidth,
                       kButtonHeight);
    BtnYes->setGeometry(BtnNo->x() - kButtonSpacing - kButtonWidth, BtnNo->y(), kButtonWidth, kButtonHeight);

    MessageBar = makeBar(QStringLiteral("information"), &messageHelp);
    MessageBar->setObjectName(QStringLiteral("MessageBar"));
    BtnClose = new QPushButton(QStringLiteral("Schließen"), MessageBar);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnClose->setGeometry(kClientWidth - kBarMargin - kButtonWidth, (kBarHeight - kButtonHeight) / 2, kButtonWidth,
                          kButtonHeight);

    HelpArea = new QWidget(this);
    HelpArea->setObjectName(QStringLiteral("HelpArea"));
    HelpLabel = new THTMLabel(HelpArea);
    HelpLabel->setObjectName(QStringLiteral("HelpLabel"));
    HelpLabel->setContentsMargins(kLabelMargin, 0, kLabelMargin, 0);
    // Hidden explicitly, because layoutBox takes the area's own visibility as the sign that help
    // has been opened.
    HelpArea->hide();

    const QScreen *screen = QGuiApplication::primaryScreen();
    // The fonts must be final before layoutBox measures the labels. The labels are set after the
    // box, so they keep their larger size.
    if (screen && screen->geometry().width() > kWideScreen) {
        setPointSize(this, kWideBoxFontPt);
        setPointSize(HTMLabel, kWideLabelFontPt);
        setPointSize(HelpLabel, kWideLabelFontPt);
        const int wide = static_cast<int>(kButtonWidth * kWideCloseFactor);
        BtnClose->setGeometry(kClientWidth - kBarMargin - wide, BtnClose->y(), wide, kButtonHeight);
    }
    // Without a screen m_maxHeight stays 0, which layoutBox reads as no limit. A screen 1080
    // pixels high gives 756.
    if (screen)
        m_maxHeight = qRound(screen->geometry().height() * kMaxHeightShare);

    connect(BtnYes, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnNo, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);
    for (THTMLabel *label : {HTMLabel, HelpLabel})
        connect(label, &THTMLabel::linkFollowed, this, [this](const QString &, bool opened) { linkFollowed(opened); });

    const bool question = kind == Kind::Question;
    QuestionBar->setVisible(question);
    MessageBar->setVisible(!question);
    BtnHelp = question ? questionHelp : messageHelp;
    BtnHelp->setVisible(!m_helpText.isEmpty());
    connect(BtnHelp, &QPushButton::clicked, this, &TFSB_BOX::showHelp);

    HTMLabel->setHtml(TextToBoxMarkup(text));
    // Screen readers read a question dialog and an alert alike by the labels
    // they hold; a description as well would make the text heard twice.
    setWindowTitle(caption.isEmpty() ? QApplication::applicationName() : caption);

    // With auto-default off, no button becomes the dialog's default and Enter goes by the focus.
    // The filter sits on the buttons because the focused one receives a key first, and on the box
    // itself for keys that arrive there.
    for (QPushButton *b : {BtnYes, BtnNo, BtnClose, questionHelp, messageHelp}) {
        b->setAutoDefault(false);
        b->installEventFilter(this);
    }
    installEventFilter(this);
    layoutBox();
    (question ? BtnYes : BtnClose)->setFocus();
    // Centring needs the final size, so this comes after layoutBox.
    FitToMonitor(this, true);
}

QWidget *TFSB_BOX::makeBar(const QString &iconName, QPushButton **help)
{
    auto *bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    // The bar would otherwise inherit the box's white window colour and not stand out from the
    // message.
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    bar->setPalette(pal);
    auto *icon = new QLabel(bar);
    icon->setAccessibleName(iconName == u"question" ? QStringLiteral("Frage") : QStringLiteral("Hinweis"));
    const QStyle::StandardPixmap sp =
        iconName == u"question" ? QStyle::SP_MessageBoxQuestion : QStyle::SP_MessageBoxInformation;
    icon->setPixmap(style()->standardIcon(sp).pixmap(kIconSize, kIconSize));
    icon->setGeometry(kBarMargin, (kBarHeight - kIconSize) / 2, kIconSize, kIconSize);
    *help = new QPushButton(QStringLiteral("Hilfe"), bar);
    (*help)->setObjectName(QStringLiteral("BtnHelp"));
    (*help)->setGeometry(kHelpButtonX, (kBarHeight - kButtonHeight) / 2, kHelpButtonWidth, kButtonHeight);
    return bar;
}

// Stacks message, bar and opened help from top to bottom and fixes the box to the sum. A message
// 60 pixels high puts the bar at 62 and makes the box 97 high; help of 45 makes it 142.
void TFSB_BOX::layoutBox()
{
    int labelHeight = HTMLabel->heightForWidth(kClientWidth);
    if (labelHeight < 0) // an empty text has no height for a width
        labelHeight = HTMLabel->sizeHint().height();
    HTMLabel->setGeometry(0, 0, kClientWidth, labelHeight);
    QWidget *bar = m_kind == Kind::Question ? QuestionBar : MessageBar;
    bar->setGeometry(0, labelHeight + kBarGap, kClientWidth, kBarHeight);
    int height = labelHeight + kBarGap + kBarHeight;
    // Asks whether the area would show along with the box, since the constructor calls this while
    // the box itself is still hidden.
    if (HelpArea->isVisibleTo(this)) {
        HelpArea->setGeometry(0, height, kClientWidth, m_helpHeight);
        height += m_helpHeight;
    }
    setFixedSize(kClientWidth, m_maxHeight > 0 ? qMin(height, m_maxHeight) : height);
}

// Opens the help once: the disabled button marks it as open, and nothing closes it again.
// m_helpHeight and the area's visibility must both be set before layoutBox, which reads them.
void TFSB_BOX::showHelp()
{
    if (m_helpText.isEmpty() || !BtnHelp->isEnabled())
        return;
    HelpLabel->setHtml(TextToBoxMarkup(m_helpText));
    const int labelHeight = HelpLabel->heightForWidth(kClientWidth);
    HelpLabel->setGeometry(0, 0, kClientWidth, labelHeight);
    m_helpHeight = labelHeight + kHelpPadding;
    BtnHelp->setEnabled(false);
    HelpArea->show();
    layoutBox();
}

void TFSB_BOX::linkFollowed(bool opened)
{
    // If the shell could not open the link, the box stays. Otherwise the flag is set before
    // reject, so that ClaimFrontLater does not pull the box in front of what the link opened.
    if (!opened)
        return;
    m_followingLink = true;
    reject();
}

bool TFSB_BOX::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const int k = key->key();
    // Swallowed for both kinds, ahead of the rule that a key closes a message.
    if (k == Qt::Key_F1)
        return true;
    // The keypad flag is masked out, so Enter on the number pad counts as a key without modifiers.
    const Qt::KeyboardModifiers held = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool modifierKey = k == Qt::Key_Shift || k == Qt::Key_Control || k == Qt::Key_Alt || k == Qt::Key_Meta ||
                             k == Qt::Key_AltGr;
    // Any plain key closes a message, Tab and Space included. Combinations and a modifier pressed
    // alone pass on, so reaching for Alt or Ctrl does not close it.
    if (m_kind == Kind::Message) {
        if (held == Qt::NoModifier && !modifierKey) {
            reject();
            return true;
        }
        return false;
    }
    switch (k) {
    case Qt::Key_Escape:
        reject();
        return true;
    // Both arrows do the same: from "Ja" to "Nein", and from anywhere else, "Hilfe" included, to
    // "Ja".
    case Qt::Key_Left:
    case Qt::Key_Right:
        (BtnYes->hasFocus() ? BtnNo : BtnYes)->setFocus();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter clicks the focused button of this box and is consumed even when there is none, so
        // QDialog's own handling of Enter never sees it.
        if (auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget()); button && button->window() == this)
            button->click();
        return true;
    default:
        return false;
    }
}

void TFSB_BOX::changeEvent(QEvent *event)
{
    // Applies to messages as well as questions.
    QDialog::changeEvent(event);
    // A question must not get lost behind other windows.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        ClaimFrontLater();
}

bool TFSB_BOX::event(QEvent *event)
{
    // A box opened over this one has closed: the front is this box's again.
    if (event->type() == QEvent::WindowUnblocked && !isActiveWindow())
        ClaimFrontLater();
    return QDialog::event(event);
}

void TFSB_BOX::ClaimFrontLater()
{
    // The conditions are tested again when the timer fires, because the box may have closed or a
    // link may have been followed by then. Passing this as context drops the call if the box has
    // been destroyed.
    if (!isVisible() || m_followingLink)
        return;
    // Only the topmost modal box claims the front: a box opened over this one
    // keeps it, or the two would take the activation from each other for ever.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && !m_followingLink && !QApplication::activePopupWidget()
            && QApplication::activeModalWidget() == this) {
            raise();
            activateWindow();
        }
    });
}

void TFSB_BOX::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Measures again, so the size follows the labels' fonts as they are on showing.
    layoutBox();
    raise();
    activateWindow();
    // Announces a message as an alert; a question relies on its dialog role.
    if (m_kind == Kind::Message) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

void ShowMessageBox(const QString &text, const QString &helpText, const QString &caption)
{
    // exec runs its own event loop, so timers and other events of the program are still handled
    // before this returns.
    TFSB_BOX box(TFSB_BOX::Kind::Message, text, helpText, caption);
    box.exec();
}

bool AskQuestion(const QString &text, const QString &helpText, const QString &caption, TDefaultAnswer answer)
{
    TFSB_BOX box(TFSB_BOX::Kind::Question, text, helpText, caption);
    // The constructor has put the focus on "Ja"; moving it before exec makes Enter answer "Nein".
    if (answer == TDefaultAnswer::No)
        box.BtnNo->setFocus();
    return box.exec() == QDialog::Accepted;
}
