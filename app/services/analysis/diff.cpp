/*
 * Compares two texts word by word and presents the difference as edit operations, counts or HTML.
 * Texts are split into words, the words become integer ids shared by both sides, and Matcher
 * aligns the id sequences. The counts and the side-by-side view use its operations directly. The
 * single-paragraph view goes through Lister, which also pairs similar words inside replaced blocks
 * by running a second Matcher over their letters.
 */
#include "app/services/analysis/diff.h"

#include "app/core/rich_text.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace orvel {

namespace {

struct Block {
    qsizetype i = 0, j = 0, k = 0;
};

// The longest-common-run matcher over sequences of small integer ids. The second sequence is
// fixed when the matcher is made (its index of positions is built once); the first can be
// changed, which is how the listing compares one new word with many old ones. Ids in the
// first sequence below 0 occur nowhere in the second.
class Matcher {
public:
    // Every id in b must lie in [0, alphabet), since it indexes the tables directly. Ids of the
    // first sequence must also stay below alphabet, but may be negative.
    Matcher(std::vector<int> b, int alphabet, bool popular_words)
        : b_(std::move(b)), b2j_(size_t(alphabet)), count_(size_t(alphabet), 0), avail_(size_t(alphabet), 0),
          seen_(size_t(alphabet), 0) {
        for (qsizetype j = 0; j < qsizetype(b_.size()); ++j) {
            // Positions are added in rising order, which the binary search in longest_match relies
            // on.
            b2j_[size_t(b_[size_t(j)])].push_back(int(j));
            ++count_[size_t(b_[size_t(j)])];
        }
        const qsizetype n = qsizetype(b_.size());
        if (popular_words && n >= 200) {
            // A popular word still extends a match found next to it; it only cannot start one.
            const qsizetype limit = n / 100 + 1;
            // With 200 items the limit is 3, so an item occurring four times loses its positions.
            // count_ keeps the full number, because quick_ratio would otherwise fall below the
            // true ratio and stop being an upper bound.
            for (std::vector<int>& positions : b2j_)
                if (qsizetype(positions.size()) > limit) positions.clear();
        }
        // One cell more than b has items: the run ending at j is stored at j + 1, so looking left
        // of j = 0 reads cell 0, which stays zero.
        prev_.assign(size_t(n) + 1, 0);
        cur_.assign(size_t(n) + 1, 0);
    }

    // Keeps only a pointer, so the vector must outlive the calls that follow. It has to be set
    // before any matching or ratio call.
    void set_a(const std::vector<int>& a) { a_ = &a; }

    // Takes the longest run of the whole range, then does the same to the left and to the right of
    // it until no range yields a match. An explicit stack replaces recursion, so many small
    // matches cannot exhaust the call stack.
    std::vector<Block> matching_blocks() {
        const qsizetype la = qsizetype(a_->size());
        const qsizetype lb = qsizetype(b_.size());
        std::vector<Block> found;
        std::vector<std::array<qsizetype, 4>> queue{{0, la, 0, lb}};
        while (!queue.empty()) {
            const auto [alo, ahi, blo, bhi] = queue.back();
            queue.pop_back();
            const Block x = longest_match(alo, ahi, blo, bhi);
            if (x.k == 0) continue;
            found.push_back(x);
            if (alo < x.i && blo < x.j) queue.push_back({alo, x.i, blo, x.j});
            if (x.i + x.k < ahi && x.j + x.k < bhi) queue.push_back({x.i + x.k, ahi, x.j + x.k, bhi});
        }
        // The stack yields runs out of text order, while the merging below and opcodes() need them
        // in rising order.
        std::sort(found.begin(), found.end(), [](const Block& l, const Block& r) {
            return std::tie(l.i, l.j, l.k) < std::tie(r.i, r.j, r.k);
        });
        // Adjacent runs found apart are one run.
        std::vector<Block> blocks;
        // Starts as an empty run at (0, 0), so a first match at the very beginning simply extends
        // it; the checks on run.k keep the empty one out of the result.
        Block run;
        for (const Block& next : found) {
            if (run.i + run.k == next.i && run.j + run.k == next.j) {
                run.k += next.k;
            } else {
                if (run.k) blocks.push_back(run);
                run = next;
            }
        }
        if (run.k) blocks.push_back(run);
        // A closing block of length zero at both ends makes opcodes() emit whatever follows the
        // last match.
        blocks.push_back({la, lb, 0});
        return blocks;
    }

    // Turns the gaps between matching blocks into edits. For old "a b c" and new "a x c d" the
    // blocks are (0,0,1), (2,2,1) and (3,4,0), which gives Equal, Replace of b by x, Equal, and
    // Insert of d.
    QList<DiffOpcode> opcodes() {
        QList<DiffOpcode> answer;
        qsizetype i = 0, j = 0;
        for (const Block& block : matching_blocks()) {
            DiffOpcode op{DiffOpcode::Equal, i, block.i, j, block.j};
            if (i < block.i && j < block.j) {
                op.tag = DiffOpcode::Replace;
                answer.append(op);
            } else if (i < block.i) {
                op.tag = DiffOpcode::Delete;
                answer.append(op);
            } else if (j < block.j) {
                op.tag = DiffOpcode::Insert;
                answer.append(op);
            }
            // Both positions move past the block, so the operations cover both sequences without
            // gaps or overlaps.
            i = block.i + block.k;
            j = block.j + block.k;
            if (block.k) answer.append({DiffOpcode::Equal, block.i, i, block.j, j});
        }
        return answer;
    }

    double ratio() {
        qsizetype matches = 0;
        for (const Block& block : matching_blocks()) matches += block.k;
        return ratio_of(matches);
    }

    // Upper bounds of ratio(), cheaper to reach.
    double real_quick_ratio() const { return ratio_of(qMin(qsizetype(a_->size()), qsizetype(b_.size()))); }
    // Counts shared items regardless of their order, which can only overstate what an ordered
    // alignment finds. For a = "abba" and b = "ab" it finds 2 matches, so the bound is 4 / 6.
    double quick_ratio() {
        qsizetype matches = 0;
        std::vector<int> touched;
        for (int id : *a_) {
            if (id < 0) continue;
            const size_t at = size_t(id);
            if (!seen_[at]) {
                seen_[at] = 1;
                // Each id's stock is loaded on first sight and used up by repeats, so a surplus
                // repeat in a does not count.
                avail_[at] = count_[at];
                touched.push_back(id);
            }
            if (avail_[at]-- > 0) ++matches;
        }
        // Only the flags that were set are cleared, which readies the matcher for the next first
        // sequence without a pass over the whole alphabet.
        for (int id : touched) seen_[size_t(id)] = 0;
        return ratio_of(matches);
    }

private:
    double ratio_of(qsizetype matches) const {
        const qsizetype length = qsizetype(a_->size() + b_.size());
        // Lies between 0 and 1: three shared letters in words of 3 and 4 letters give 6 / 7, about
        // 0.86. Two empty sequences count as equal, which also avoids dividing by zero.
        return length ? 2.0 * double(matches) / double(length) : 1.0;
    }

    // The longest run of equal items in a[alo, ahi) × b[blo, bhi); of equally long runs, the
    // one that starts first in a, then first in b.
    Block longest_match(qsizetype alo, qsizetype ahi, qsizetype blo, qsizetype bhi) {
        const std::vector<int>& a = *a_;
        const std::vector<int>& b = b_;
        qsizetype besti = alo, bestj = blo, bestsize = 0;
        // prev_[j + 1]: the length of the run ending at (i - 1, j); only touched cells are set.
        std::vector<qsizetype> touched_prev;
        std::vector<qsizetype> touched_cur;
        for (qsizetype i = alo; i < ahi; ++i) {
            touched_cur.clear();
            // A negative id has no entry in b2j_. Skipping it leaves this row empty, so no run
            // continues across the item.
            if (a[size_t(i)] >= 0) {
                const std::vector<int>& positions = b2j_[size_t(a[size_t(i)])];
                for (auto it = std::lower_bound(positions.begin(), positions.end(), int(blo));
                     it != positions.end() && *it < bhi; ++it) {
                    const qsizetype j = *it;
                    // Extends the run that ended one item earlier in both sequences. With a = "x
                    // y" and b = "z x y", x at j = 1 stores 1 in cell 2; y at j = 2 reads it and
                    // gets 2, so the run starts at a[0], b[1].
                    const int k = prev_[size_t(j)] + 1;
                    cur_[size_t(j) + 1] = k;
                    touched_cur.push_back(j + 1);
                    // The strict comparison keeps the earliest of equally long runs.
                    if (k > bestsize) {
                        besti = i - k + 1;
                        bestj = j - k + 1;
                        bestsize = k;
                    }
                }
            }
            // The old row is zeroed before the swap because it becomes the next cur_. Stale
            // lengths left there would later be read as runs that do not exist.
            for (qsizetype at : touched_prev) prev_[size_t(at)] = 0;
            std::swap(prev_, cur_);
            std::swap(touched_prev, touched_cur);
        }
        // After the last swap the final row sits in prev_; clearing it leaves both rows zero for
        // the next call.
        for (qsizetype at : touched_prev) prev_[size_t(at)] = 0;
        // Popular items have no positions, so the search above passes them over; these two loops
        // take them in on either side. If nothing was found, the second loop still tries from alo
        // and blo, so equal popular items at the start of both ranges do match.
        while (besti > alo && bestj > blo && a[size_t(besti - 1)] == b[size_t(bestj - 1)]) {
            --besti;
            --bestj;
            ++bestsize;
        }
        while (besti + bestsize < ahi && bestj + bestsize < bhi &&
               a[size_t(besti + bestsize)] == b[size_t(bestj + bestsize)])
            ++bestsize;
        return {besti, bestj, bestsize};
    }

    // Not owned; set by set_a.
    const std::vector<int>* a_ = nullptr;
    std::vector<int> b_;
    // Item id to its rising positions in b, emptied for popular items.
    std::vector<std::vector<int>> b2j_;
    std::vector<int> count_;
    std::vector<int> avail_;
    std::vector<char> seen_;
    // Both rows are all zero between calls to longest_match.
    std::vector<int> prev_;
    std::vector<int> cur_;
};

// A no-break space also counts as a separator, so two words joined by one are compared separately.
bool is_diff_space(QChar c) {
    // The separators of a string split on white space: Qt's spaces and the four information
    // separators U+001C..U+001F.
    return c.isSpace() || (c.unicode() >= 0x1c && c.unicode() <= 0x1f);
}

// Both word lists as ids of one alphabet.
struct Interned {
    std::vector<int> a;
    std::vector<int> b;
    QStringList words;  // id -> word
};

// Numbers words in order of first appearance, old text first. Old "a b a" and new "b c" become {0,
// 1, 0} and {1, 2} over the words a, b, c. Equal ids mean exactly equal strings, so case and
// attached punctuation make words differ.
Interned intern(const QStringList& old_words, const QStringList& new_words) {
    Interned out;
    QHash<QString, int> ids;
    const auto add = [&](const QStringList& words, std::vector<int>& into) {
        into.reserve(size_t(words.size()));
        for (const QString& word : words) {
            auto it = ids.constFind(word);
            if (it == ids.cend()) {
                it = ids.insert(word, int(out.words.size()));
                out.words.append(word);
            }
            into.push_back(*it);
        }
    };
    add(old_words, out.a);
    add(new_words, out.b);
    return out;
}

// Works in code points so that a character stored as a surrogate pair weighs as one letter in the
// ratios.
std::vector<char32_t> code_points(const QString& word) {
    std::vector<char32_t> points;
    for (char32_t c : word.toUcs4()) points.push_back(c);
    return points;
}

// The line-by-line listing over interned words.
class Lister {
public:
    // Stores references, so both the interned words and the output list must outlive the lister.
    Lister(const Interned& words, QList<DiffListItem>& out) : w_(words), out_(out) {}

    // Aligns the whole texts first; only replaced blocks get the finer pairing by similarity.
    void run() {
        Matcher top(w_.b, int(w_.words.size()), true);
        top.set_a(w_.a);
        for (const DiffOpcode& op : top.opcodes()) {
            switch (op.tag) {
            case DiffOpcode::Replace: fancy_replace(op.i1, op.i2, op.j1, op.j2); break;
            case DiffOpcode::Delete: dump('-', w_.a, op.i1, op.i2); break;
            case DiffOpcode::Insert: dump('+', w_.b, op.j1, op.j2); break;
            case DiffOpcode::Equal: dump(' ', w_.a, op.i1, op.i2); break;
            }
        }
    }

private:
    void dump(char tag, const std::vector<int>& x, qsizetype lo, qsizetype hi) {
        for (qsizetype i = lo; i < hi; ++i) out_.append({tag, w_.words[x[size_t(i)]]});
    }

    void plain_replace(qsizetype alo, qsizetype ahi, qsizetype blo, qsizetype bhi) {
        // The shorter half first.
        if (bhi - blo < ahi - alo) {
            dump('+', w_.b, blo, bhi);
            dump('-', w_.a, alo, ahi);
        } else {
            dump('-', w_.a, alo, ahi);
            dump('+', w_.b, blo, bhi);
        }
    }

    // Lists a range that may be empty on one side or on both. Only a range with words on both
    // sides goes back to fancy_replace, which therefore always starts with something to compare.
    void helper(qsizetype alo, qsizetype ahi, qsizetype blo, qsizetype bhi) {
        if (alo < ahi) {
            if (blo < bhi) {
                fancy_replace(alo, ahi, blo, bhi);
            } else {
                dump('-', w_.a, alo, ahi);
            }
        } else if (blo < bhi) {
            dump('+', w_.b, blo, bhi);
        }
    }

    // Caches letters by word id, since the same word is compared many times. Inserting into an
    // unordered_map does not move its elements, so the caller can hold one returned reference
    // while further calls add words.
    const std::vector<char32_t>& letters(int id) {
        auto it = letters_.find(id);
        if (it == letters_.end()) it = letters_.emplace(id, code_points(w_.words[id])).first;
        return it->second;
    }

    // A replaced block: synchronise on the most similar pair of different words (ratio of
    // their letters at least 0.75), else on the first identical pair, else list it whole. The
    // part after the synchronising pair is handled by the loop, the part before by recursion:
    // it holds no pair identical to anything of the block, so it goes no deeper than its size.
    void fancy_replace(qsizetype alo, qsizetype ahi, qsizetype blo, qsizetype bhi) {
        while (true) {
            // Starting just under the cutoff lets the quick bounds reject most weak pairs. A ratio
            // between 0.74 and 0.75 may raise best_ratio, but it still fails the cutoff test
            // below.
            double best_ratio = 0.74;
            const double cutoff = 0.75;
            qsizetype best_i = -1, best_j = -1;
            qsizetype eqi = -1, eqj = -1;
            // The limit is on the number of pairs, old words times new words, and is checked again
            // for each remainder the loop handles.
            if ((ahi - alo) * (bhi - blo) <= SIMILAR_PAIR_BUDGET) {
                // New words form the outer loop because a matcher indexes its second sequence: one
                // index per new word serves all the old words.
                for (qsizetype j = blo; j < bhi; ++j) {
                    const int bj = w_.b[size_t(j)];
                    // The new word's letters as ids of its own small alphabet.
                    const std::vector<char32_t>& b_letters = letters(bj);
                    std::vector<char32_t> alphabet;
                    std::vector<int> b_ids;
                    for (char32_t c : b_letters) {
                        auto at = std::find(alphabet.begin(), alphabet.end(), c);
                        if (at == alphabet.end()) at = alphabet.insert(alphabet.end(), c);
                        b_ids.push_back(int(at - alphabet.begin()));
                    }
                    Matcher cruncher(b_ids, int(alphabet.size()), true);
                    std::vector<int> a_ids;
                    for (qsizetype i = alo; i < ahi; ++i) {
                        const int ai = w_.a[size_t(i)];
                        // An identical pair is only remembered, as the fallback; it does not
                        // compete with the similar pairs.
                        if (ai == bj) {
                            if (eqi < 0) {
                                eqi = i;
                                eqj = j;
                            }
                            continue;
                        }
                        a_ids.clear();
                        for (char32_t c : letters(ai)) {
                            const auto at = std::find(alphabet.begin(), alphabet.end(), c);
                            // A letter the new word lacks becomes -1: it matches nothing but still
                            // counts towards the length, which lowers the ratio.
                            a_ids.push_back(at == alphabet.end() ? -1 : int(at - alphabet.begin()));
                        }
                        cruncher.set_a(a_ids);
                        // Cheapest test first: words of 3 and 8 letters are bounded by 6 / 11,
                        // about 0.55, and are dropped without any alignment. Comparing with the
                        // best ratio so far also skips pairs that could not beat it.
                        if (cruncher.real_quick_ratio() > best_ratio && cruncher.quick_ratio() > best_ratio) {
                            const double r = cruncher.ratio();
                            if (r > best_ratio) {
                                best_ratio = r;
                                best_i = i;
                                best_j = j;
                            }
                        }
                    }
                }
            } else {
                // Too large to compare every pair: only an identical pair can synchronise it.
                QHash<int, qsizetype> first_in_a;
                // Goes backwards because a later insert overwrites an earlier one, which leaves
                // the first position of each word. The pair found is thus the same one the full
                // comparison would remember.
                for (qsizetype i = ahi - 1; i >= alo; --i) first_in_a.insert(w_.a[size_t(i)], i);
                for (qsizetype j = blo; j < bhi && eqi < 0; ++j) {
                    const auto it = first_in_a.constFind(w_.b[size_t(j)]);
                    if (it != first_in_a.cend()) {
                        eqi = *it;
                        eqj = j;
                    }
                }
            }
            bool identical = false;
            if (best_ratio < cutoff) {
                if (eqi < 0) {
                    plain_replace(alo, ahi, blo, bhi);
                    return;
                }
                best_i = eqi;
                best_j = eqj;
                identical = true;
            }
            // Everything before the pair must be listed first, as the output is only ever appended
            // to.
            helper(alo, best_i, blo, best_j);
            if (identical) {
                out_.append({' ', w_.words[w_.a[size_t(best_i)]]});
            } else {
                out_.append({'-', w_.words[w_.a[size_t(best_i)]]});
                out_.append({'+', w_.words[w_.b[size_t(best_j)]]});
            }
            // Both sides step past the pair, so each round shrinks the block and the loop ends.
            alo = best_i + 1;
            blo = best_j + 1;
            if (alo < ahi && blo < bhi) continue;
            // At most one side still has words here, so this lists them plainly or does nothing.
            helper(alo, ahi, blo, bhi);
            return;
        }
    }

    const Interned& w_;
    QList<DiffListItem>& out_;
    std::unordered_map<int, std::vector<char32_t>> letters_;
};

// Escapes each word before joining, so markup characters in the text show as text inside the spans
// added later.
QString joined_words(const QStringList& words, qsizetype from, qsizetype to) {
    QStringList part;
    for (qsizetype i = from; i < to; ++i) part << html_escape(words[i]);
    return part.join(u' ');
}

const QString kRemovedSpan = QStringLiteral(
    "<span style=\"background-color:#4a2528;color:#f0c2c2;text-decoration:line-through;padding:1px 2px;\">%1</span>");
const QString kAddedSpan = QStringLiteral(
    "<span style=\"background-color:#173d29;color:#c8ebd1;font-weight:600;padding:1px 2px;\">%1</span>");
const QString kInsertedWord = QStringLiteral("<span style=\"color:#7cc98f;font-weight:600;\">%1</span>");
const QString kDeletedWord = QStringLiteral("<span style=\"color:#d98b8b;text-decoration:line-through;\">%1</span>");

}  // namespace

// The loop runs one step past the end and treats that step as a space, which closes a word
// reaching the end of the text. An empty or blank text gives an empty list.
QStringList diff_words(const QString& text) {
    QStringList words;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || is_diff_space(text.at(i));
        if (space && start >= 0) {
            words.append(text.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return words;
}

// The operations hold indices into the two word lists given here, not ids. The local w must stay
// alive until opcodes() returns, because the matcher points at w.a.
QList<DiffOpcode> word_opcodes(const QStringList& old_words, const QStringList& new_words, bool popular_words) {
    const Interned w = intern(old_words, new_words);
    Matcher matcher(w.b, int(w.words.size()), popular_words);
    matcher.set_a(w.a);
    return matcher.opcodes();
}

QList<DiffListItem> word_listing(const QStringList& old_words, const QStringList& new_words) {
    QList<DiffListItem> out;
    const Interned w = intern(old_words, new_words);
    Lister(w, out).run();
    return out;
}

DiffStats diff_stats(const QString& old_text, const QString& new_text) {
    const QStringList a = diff_words(old_text);
    const QStringList b = diff_words(new_text);
    DiffStats stats;
    stats.old_words = a.size();
    stats.new_words = b.size();
    stats.delta = b.size() - a.size();
    // Popular words are not set aside here, so in long texts too a frequent word can start a
    // match. A replacement counts on both sides: two words replaced by three add 2 to removed and
    // 3 to added. Equal runs are the same length on both sides, so delta equals added minus
    // removed.
    for (const DiffOpcode& op : word_opcodes(a, b, false)) {
        if (op.tag == DiffOpcode::Equal) continue;
        stats.removed += op.i2 - op.i1;
        stats.added += op.j2 - op.j1;
    }
    return stats;
}

std::pair<QString, QString> side_by_side_diff_html(const QString& old_text, const QString& new_text) {
    const QStringList a = diff_words(old_text);
    const QStringList b = diff_words(new_text);
    QStringList old_side;
    QStringList new_side;
    for (const DiffOpcode& op : word_opcodes(a, b, false)) {
        const bool changed = op.tag != DiffOpcode::Equal;
        // An insertion has an empty old range and a deletion an empty new one; skipping those
        // avoids empty spans and doubled spaces.
        if (op.i2 > op.i1) {
            const QString words = joined_words(a, op.i1, op.i2);
            old_side << (changed ? kRemovedSpan.arg(words) : words);
        }
        if (op.j2 > op.j1) {
            const QString words = joined_words(b, op.j1, op.j2);
            new_side << (changed ? kAddedSpan.arg(words) : words);
        }
    }
    // The percent sign in "170%;" is not followed by a digit, so arg replaces only %1. The text
    // goes in with a single call, so a "%1" written in the text itself stays as it is.
    const QString paragraph = QStringLiteral("<p style=\"line-height:170%;\">%1</p>");
    return {paragraph.arg(old_side.join(u' ')), paragraph.arg(new_side.join(u' '))};
}

// Shows both versions in one paragraph, each changed word in its own span, with a similar old and
// new word side by side.
QString diff_html(const QString& old_text, const QString& new_text) {
    QStringList pieces;
    for (const DiffListItem& item : word_listing(diff_words(old_text), diff_words(new_text))) {
        const QString word = html_escape(item.word);
        if (item.tag == '+') {
            pieces << kInsertedWord.arg(word);
        } else if (item.tag == '-') {
            pieces << kDeletedWord.arg(word);
        } else {
            pieces << word;
        }
    }
    return QStringLiteral("<p style=\"line-height:160%;\">%1</p>").arg(pieces.join(u' '));
}

}  // namespace orvel
