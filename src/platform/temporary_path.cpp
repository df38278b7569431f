// The temporary name of a frame's file: the frame's folder, then a fixed prefix, a hash of the
// frame's name and a suffix that no image sequence uses.
#include "platform/temporary_path.h"

#include "common/text.h"
#include "platform/name_case.h"

namespace {

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325u;
constexpr uint64_t kFnvPrime = 0x100000001b3u;

// Hashed in pieces of this many units, upper-cased on the stack.
constexpr size_t kFoldPieceUnits = 256;

// FNV-1a over the name's units, each as its two bytes, low byte first, after upper-casing every
// unit as the file system does; an upper-case ASCII letter is then hashed as its lower case, so
// that an ASCII name keeps the temporary name earlier versions gave it, whose leftovers are found.
uint64_t HashOfName(const TextUnit* name, size_t length) {
    uint64_t hash = kFnvOffsetBasis;
    while (length > 0) {
        const size_t count = length < kFoldPieceUnits ? length : kFoldPieceUnits;
        TextUnit upper[kFoldPieceUnits];
        UpperCaseAsFileSystem(name, count, upper);
        for (size_t i = 0; i < count; ++i) {
            const TextUnit unit = upper[i] >= u'A' && upper[i] <= u'Z' ? static_cast<TextUnit>(upper[i] - u'A' + u'a') : upper[i];
            hash = (hash ^ (unit & 0xFFu)) * kFnvPrime;
            hash = (hash ^ (unit >> 8)) * kFnvPrime;
        }
        name += count;
        length -= count;
    }
    return hash;
}

}  // namespace

bool MakeTemporaryPath(const TextUnit* path, TextUnit* temporaryPath, size_t capacity) {
    const size_t nameAt = NameStart(path);
    if (capacity == 0) return false;
    temporaryPath[0] = 0;
    if (path[nameAt] == 0 || nameAt + kTemporaryNameUnits >= capacity) return false;

    TextUnit name[kTemporaryNameUnits + 1];
    size_t at = 0;
    CopyBounded(name, kTemporaryNameUnits + 1, kTemporaryNamePrefix, &at);
    const uint64_t hash = HashOfName(path + nameAt, TextLength(path + nameAt));
    for (size_t digit = 0; digit < kTemporaryHashDigits; ++digit) {
        const uint32_t nibble = static_cast<uint32_t>(hash >> (4 * (kTemporaryHashDigits - 1 - digit))) & 0xFu;
        name[at++] = static_cast<TextUnit>(nibble < 10 ? u'0' + nibble : u'a' + nibble - 10);
    }
    size_t suffixUnits = 0;
    CopyBounded(name + at, kTemporaryNameUnits + 1 - at, kTemporaryNameSuffix, &suffixUnits);

    // The folder part as the caller gave it (any form of it), cut where the frame's name starts,
    // then the temporary name.
    CopyBounded(temporaryPath, nameAt + 1, path, nullptr);
    return CopyBounded(temporaryPath + nameAt, capacity - nameAt, name, nullptr);
}

bool SameTemporaryFile(const TextUnit* a, const TextUnit* b) {
    // Folders too are compared as Windows compares names, by the same folded hash: a collision
    // would only make a claim wait for a commit it did not need to.
    const size_t nameAtA = NameStart(a);
    const size_t nameAtB = NameStart(b);
    return nameAtA == nameAtB && HashOfName(a, nameAtA) == HashOfName(b, nameAtB) &&
           HashOfName(a + nameAtA, TextLength(a + nameAtA)) == HashOfName(b + nameAtB, TextLength(b + nameAtB));
}
