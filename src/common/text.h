// Bounded UTF-16 text: the one copy helper every buffer goes through, length and equality.
#pragma once
#include <cstddef>
#include <cstdint>

// One UTF-16 code unit. Paths and every text the user sees are made of these.
typedef char16_t TextUnit;

// Returns the number of units before the terminator.
size_t TextLength(const TextUnit* text);

// Copies at most capacity − 1 units of source into destination and always terminates it
// (capacity 0 writes nothing). Returns true when the whole of source fit; *copied, when not
// null, receives the units written before the terminator.
bool CopyBounded(TextUnit* destination, size_t capacity, const TextUnit* source, size_t* copied);

// Returns whether a and b hold the same units up to their terminators.
bool TextEquals(const TextUnit* a, const TextUnit* b);

// Copies the first length units of source (or fewer, when it ends sooner) into destination, which
// holds capacity units with the terminator: whole when they fit, otherwise their start and their
// end around one "…", the end given two thirds, never splitting a surrogate pair; always
// terminated (capacity 0 writes nothing). Returns true when the units were copied whole.
bool CopyShortened(TextUnit* destination, size_t capacity, const TextUnit* source, size_t length);
