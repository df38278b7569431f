// The module's version as text, for the information text and the file's version resource.
// TAVELIN_VERSION_MAJOR, _MINOR and _PATCH come from the build (the project's version).
#pragma once

#define TAVELIN_TEXT_OF(value) #value
#define TAVELIN_TEXT(value) TAVELIN_TEXT_OF(value)
#define TAVELIN_VERSION_TEXT \
    TAVELIN_TEXT(TAVELIN_VERSION_MAJOR) "." TAVELIN_TEXT(TAVELIN_VERSION_MINOR) "." TAVELIN_TEXT(TAVELIN_VERSION_PATCH)
