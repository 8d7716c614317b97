#ifndef HEXTEXT_H
#define HEXTEXT_H

// Character classes of the hexadecimal texts the program reads (candump lines of the bus and
// of saved traces, escapes in settings files): one definition for every reader.
namespace HexText {

// The value of a hexadecimal digit (either case), -1 for any other character.
constexpr int digit(char c)
{
    return c >= '0' && c <= '9' ? c - '0'
        : c >= 'a' && c <= 'f'  ? c - 'a' + 10
        : c >= 'A' && c <= 'F'  ? c - 'A' + 10
                                : -1;
}

constexpr bool isDigit(char c)
{
    return digit(c) >= 0;
}

constexpr bool isDecimal(char c)
{
    return c >= '0' && c <= '9';
}

// Blank as C's isspace() in the "C" locale.
constexpr bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace HexText

#endif // HEXTEXT_H
