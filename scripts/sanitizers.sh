# Sourced by scripts/test: the run-time options of the sanitizer builds, kept
# in one place so every test run under a sanitizer uses the same set.

# ThreadSanitizer. The suppressions (tsan.supp) cover only Firebird's own
# libraries. The deadlock detector stays off: inside the embedded engine its
# lock-order bookkeeping overflows (n_recursive_locks < 64) on the engine's
# recursive rwlocks, and the engine is not ours to change; our own locks are
# few and each is taken alone.
harvolen_tsan_environment() {
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  export TSAN_OPTIONS="suppressions=$root/tsan.supp detect_deadlocks=0 halt_on_error=0 second_deadlock_stack=1 history_size=4"
}
