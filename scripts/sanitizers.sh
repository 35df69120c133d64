# Sourced by scripts/test: the run-time options of the sanitizer builds, kept
# in one place so every test run under a sanitizer uses the same set.

harvolen_root() {
  cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd
}

# ThreadSanitizer. The suppressions (tsan.supp) cover only Firebird's own
# libraries. The deadlock detector stays off: inside the embedded engine its
# lock-order bookkeeping overflows (n_recursive_locks < 64) on the engine's
# recursive rwlocks, and the engine is not ours to change; our own locks are
# few and each is taken alone.
harvolen_tsan_environment() {
  local root
  root=$(harvolen_root)
  export TSAN_OPTIONS="suppressions=$root/tsan.supp detect_deadlocks=0 halt_on_error=0 second_deadlock_stack=1 history_size=4"
}

# AddressSanitizer with leak detection, and UndefinedBehaviorSanitizer (built
# with -fno-sanitize-recover, so undefined behaviour ends the test). The leak
# suppressions (lsan.supp) cover only one-time allocations of outside
# libraries. Child processes of the tests (harvolen-cli, the sandbox) inherit
# these options.
# The runtime's own bookkeeping of dynamic TLS (intercept_tls_get_addr) is
# off: it guesses where glibc put each block from the block's address, and
# when a block Firebird's engine allocates happens to sit 16 bytes into a
# page it reads a garbage range (seen: "DTLS 10 at 0x000000000b6a-...") and
# LeakSanitizer's tracer dies scanning it ("Tracer caught signal 11:
# addr=0xb70"), in a different test on every machine. The leak check loses
# nothing by it: glibc allocates those blocks with malloc and keeps them in
# the thread's DTV, which the scan of the static TLS reaches.
harvolen_asan_environment() {
  local root
  root=$(harvolen_root)
  export ASAN_OPTIONS="detect_leaks=1 intercept_tls_get_addr=0 strict_string_checks=1 check_initialization_order=1 detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$root/lsan.supp print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
}
