#pragma once
// The language every view speaks. The window holds the one value; each view asks it when it
// draws, so no view can speak another language than the rest.

namespace orvalis {

enum class Language { Chinese, English };

constexpr Language language_of(bool chinese)
{
    return chinese ? Language::Chinese : Language::English;
}

} // namespace orvalis
