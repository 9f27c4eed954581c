#include "memory/UStemmer.h"

#include <string_view>

namespace {

// ISO-8859-1 codes of the letters outside ASCII.
constexpr unsigned char kAUml = 0xE4;  // ä
constexpr unsigned char kOUml = 0xF6;  // ö
constexpr unsigned char kUUml = 0xFC;  // ü
constexpr unsigned char kSharpS = 0xDF; // ß

// Marks for "u" and "y" between vowels during stemming; they are no vowels.
constexpr char kMarkU = 'U';
constexpr char kMarkY = 'Y';

bool isVowel(unsigned char c)
{
    switch (c) {
    case 'a': case 'e': case 'i': case 'o': case 'u': case 'y':
    case kAUml: case kOUml: case kUUml:
        return true;
    default:
        return false;
    }
}

bool isSEnding(unsigned char c)
{
    return std::string_view("bdfghklmnrt").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isStEnding(unsigned char c)
{
    return c != 'r' && isSEnding(c);
}

// One word being stemmed, with Snowball's cursor vocabulary: forward passes
// move `c` towards the end, the suffix steps look backwards from the end.
class Word {
public:
    explicit Word(const QByteArray &word) : s(word) {}

    void prelude();
    void markRegions();
    void removeSuffixes();
    void postlude();
    QByteArray result() const { return s; }

private:
    unsigned char at(qsizetype i) const { return static_cast<unsigned char>(s[i]); }
    qsizetype size() const { return s.size(); }
    bool endsAt(qsizetype end, std::string_view suffix) const
    {
        const auto n = static_cast<qsizetype>(suffix.size());
        return end >= n && std::string_view(s.constData() + end - n, suffix.size()) == suffix;
    }
    // Longest entry of `list` that ends at `end`; -1 when none does. Like
    // Snowball's among, the choice is made before any condition is checked.
    template <std::size_t N>
    int longestSuffix(qsizetype end, const std::string_view (&list)[N]) const
    {
        int best = -1;
        for (std::size_t i = 0; i < N; ++i)
            if (endsAt(end, list[i]) && (best < 0 || list[i].size() > list[best].size()))
                best = static_cast<int>(i);
        return best;
    }
    bool inR1(qsizetype pos) const { return pos >= p1; }
    bool inR2(qsizetype pos) const { return pos >= p2; }

    void markVowelPairs();
    void replaceDigraphs();
    void step1();
    void step2();
    void step3();

    QByteArray s;
    qsizetype p1 = 0;
    qsizetype p2 = 0;
};

// "u" and "y" between vowels become marks. After each replacement the scan
// starts again at the vowel before it.
void Word::markVowelPairs()
{
    qsizetype c = 0;
    while (c < size()) {
        if (isVowel(at(c)) && c + 2 < size()) {
            const unsigned char mid = at(c + 1);
            if ((mid == 'u' || mid == 'y') && isVowel(at(c + 2))) {
                s[c + 1] = mid == 'u' ? kMarkU : kMarkY;
                continue; // the same vowel is tried again, now before a mark
            }
        }
        ++c;
    }
}

// From the left: ß -> ss, ae -> ä, oe -> ö, ue -> ü. "qu" is passed over
// together with the two characters after it ("quae" stays "quae"); with fewer
// than two after it the replacing ends there. Later Snowball editions pass
// over "qu" alone, which gives other stems and so other stored keys.
void Word::replaceDigraphs()
{
    constexpr qsizetype kSkippedAfterQu = 2;
    qsizetype c = 0;
    while (c < size()) {
        const unsigned char ch = at(c);
        const unsigned char next = c + 1 < size() ? at(c + 1) : 0;
        if (ch == kSharpS) {
            s.replace(c, 1, "ss");
            c += 2;
        } else if (next == 'e' && (ch == 'a' || ch == 'o' || ch == 'u')) {
            s[c] = static_cast<char>(ch == 'a' ? kAUml : ch == 'o' ? kOUml : kUUml);
            s.remove(c + 1, 1);
            c += 1;
        } else if (ch == 'q' && next == 'u') {
            c += 2;
            if (c + kSkippedAfterQu > size())
                break;
            c += kSkippedAfterQu;
        } else {
            c += 1;
        }
    }
}

void Word::prelude()
{
    markVowelPairs();
    replaceDigraphs();
}

// R1 begins after the first non-vowel that follows a vowel, but not before the
// fourth letter; R2 is found the same way from the end of that first search.
void Word::markRegions()
{
    p1 = size();
    p2 = size();
    constexpr qsizetype kMinR1 = 3;
    if (size() < kMinR1)
        return;
    qsizetype c = 0;
    auto gopast = [&](bool wantVowel) {
        while (c < size()) {
            const bool v = isVowel(at(c++));
            if (v == wantVowel)
                return true;
        }
        return false;
    };
    if (!gopast(true) || !gopast(false))
        return;
    p1 = c < kMinR1 ? kMinR1 : c;
    if (!gopast(true) || !gopast(false))
        return;
    p2 = c;
}

void Word::step1()
{
    static constexpr std::string_view kList[] = {"em", "ern", "er", "e", "en", "es", "s"};
    const qsizetype end = size();
    const int i = longestSuffix(end, kList);
    if (i < 0)
        return;
    const qsizetype start = end - static_cast<qsizetype>(kList[i].size());
    if (!inR1(start))
        return;
    const std::string_view found = kList[i];
    if (found == "em" || found == "ern" || found == "er") {
        s.truncate(start);
    } else if (found == "s") {
        if (start > 0 && isSEnding(at(start - 1)))
            s.truncate(start);
    } else {
        s.truncate(start);
        // -nisse: the doubled s of "nis" goes too.
        if (endsAt(start, "niss"))
            s.truncate(start - 1);
    }
}

void Word::step2()
{
    static constexpr std::string_view kList[] = {"en", "er", "est", "st"};
    const qsizetype end = size();
    const int i = longestSuffix(end, kList);
    if (i < 0)
        return;
    const qsizetype start = end - static_cast<qsizetype>(kList[i].size());
    if (!inR1(start))
        return;
    if (kList[i] == "st") {
        // An st-ending letter with at least three letters before it.
        constexpr qsizetype kLettersBefore = 3;
        if (start < 1 + kLettersBefore || !isStEnding(at(start - 1)))
            return;
    }
    s.truncate(start);
}

void Word::step3()
{
    static constexpr std::string_view kList[] = {"end", "ung", "ig", "ik", "isch", "lich", "heit", "keit"};
    const qsizetype end = size();
    const int i = longestSuffix(end, kList);
    if (i < 0)
        return;
    const qsizetype start = end - static_cast<qsizetype>(kList[i].size());
    if (!inR2(start))
        return;
    const std::string_view found = kList[i];
    auto notAfterE = [&](qsizetype pos) { return pos == 0 || at(pos - 1) != 'e'; };
    if (found == "end" || found == "ung") {
        s.truncate(start);
        if (endsAt(start, "ig") && notAfterE(start - 2) && inR2(start - 2))
            s.truncate(start - 2);
    } else if (found == "ig" || found == "ik" || found == "isch") {
        if (notAfterE(start))
            s.truncate(start);
    } else if (found == "lich" || found == "heit") {
        s.truncate(start);
        if ((endsAt(start, "er") || endsAt(start, "en")) && inR1(start - 2))
            s.truncate(start - 2);
    } else { // keit
        s.truncate(start);
        static constexpr std::string_view kAfterKeit[] = {"lich", "ig"};
        const int j = longestSuffix(start, kAfterKeit);
        if (j >= 0) {
            const qsizetype from = start - static_cast<qsizetype>(kAfterKeit[j].size());
            if (inR2(from))
                s.truncate(from);
        }
    }
}

void Word::removeSuffixes()
{
    step1();
    step2();
    step3();
}

void Word::postlude()
{
    for (qsizetype i = 0; i < size(); ++i) {
        switch (at(i)) {
        case kMarkY: s[i] = 'y'; break;
        case kMarkU: s[i] = 'u'; break;
        case kAUml: s[i] = 'a'; break;
        case kOUml: s[i] = 'o'; break;
        case kUUml: s[i] = 'u'; break;
        default: break;
        }
    }
}

} // namespace

QByteArray StemGerman2(const QByteArray &word)
{
    Word w(word);
    w.prelude();
    w.markRegions();
    w.removeSuffixes();
    w.postlude();
    return w.result();
}
