#pragma once

// The Windows code-signature check of a downloaded installer (no Qt inside, so
// scripts/check_win32.sh builds it with mingw-w64 on Linux).
namespace vesko::platform::win32 {

// True when the file at `path` carries an Authenticode signature that Windows trusts, with the
// revocation of every certificate of its chain checked, and the signer's certificate names
// exactly `publisher` (its simple display name). An empty publisher is never matched.
bool verifySignedBy(const wchar_t *path, const wchar_t *publisher);

} // namespace vesko::platform::win32
