# Warnings for the project's own targets: all of them, and every one an error.
add_library(rizu_warnings INTERFACE)
target_compile_options(rizu_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wpedantic -Werror)
