# The project's version, as project() in CMakeLists.txt sets it, for the
# scripts that name what they make after it. Sourced; ROOT is the clone.
#
#   version=$(project_version ROOT)
project_version() {
  sed -n 's/^project(shelvix VERSION \([0-9.]*\).*/\1/p' "$1/CMakeLists.txt"
}
