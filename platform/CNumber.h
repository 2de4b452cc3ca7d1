// Numbers as the C library writes and reads them ("%d", "%f", "%e", atoi, atof), always in
// the "C" locale whatever the process's locale is, so files and dialogs stay byte-identical.
#pragma once

#include <string>
#include <string_view>

namespace zeprin::internal {

// Append the text that printf's "%d", "%f" (six decimals) and "%e" would give.
void appendD(std::string& out, long long value);
void appendF(std::string& out, double value);
void appendE(std::string& out, double value);

// The same texts written at out, which has room for kMaxNumberText characters; each returns
// the end of what it wrote. No terminating zero.
inline constexpr int kMaxNumberText = 400;  // "%f" of 1.8e308 has 309 digits before the point
char* writeD(char* out, long long value);
char* writeF(char* out, double value);
char* writeE(char* out, double value);

std::string formatD(long long value);
std::string formatF(double value);
std::string formatE(double value);

// The shortest text that reads back to the same double (for JSON); "null" for inf and nan.
std::string formatShortest(double value);

// atof: leading blanks, the longest number prefix (decimal, hexadecimal, inf, nan), else 0.
double parseAtof(std::string_view text);
// atoi: leading blanks, sign, decimal digits; values beyond int saturate at its limits.
int parseAtoi(std::string_view text);

}  // namespace zeprin::internal
