// Started by the Windows tests as the client: writes whether its own token is
// elevated ("elevated 0" or "elevated 1"), its elevation type (1 default,
// 2 full, 3 limited) and whether the variable LNV_STARTER_ONLY, which only
// the starting test sets, reached it ("inherited 0" or "inherited 1") to
// "token.txt" in its working folder.
#include <windows.h>

#include <cstdio>

int main() {
  HANDLE token = nullptr;
  TOKEN_ELEVATION elevation{};
  TOKEN_ELEVATION_TYPE type{};
  DWORD size = 0;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) ||
      !GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) ||
      !GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size))
    return 1;
  FILE* out = std::fopen("token.tmp", "wb");
  if (!out) return 1;
  const bool inherited = GetEnvironmentVariableW(L"LNV_STARTER_ONLY", nullptr, 0) != 0;
  std::fprintf(out, "elevated %lu type %d inherited %d\n", elevation.TokenIsElevated, static_cast<int>(type),
               inherited ? 1 : 0);
  std::fclose(out);
  return MoveFileW(L"token.tmp", L"token.txt") ? 0 : 1;
}
