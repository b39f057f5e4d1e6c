// SPDX-License-Identifier: MIT
// What a run that finished came to, as a whole: everything asked was done;
// some file was left out, not written, or differs from the archive; or a
// file or the archive's data is damaged. The runs return it and keep it in
// their record (RunResult::exit_status); a run that cannot finish throws a
// FatalError instead. The command line exits with the same numbers.
#pragma once

namespace vorlix {

inline constexpr int kRunComplete = 0;
inline constexpr int kRunSomeFiles = 1;
inline constexpr int kRunDamaged = 2;

}  // namespace vorlix
