# Sourced by the scripts that fetch one of Debian's packages or source
# packages through apt while leaving the machine's apt configuration as it
# is: apt then keeps its sources, lists and downloads in a folder of ours.
#   private_apt_init DIR   makes DIR/apt/ and sets the array apt_private
# The caller writes its sources into DIR/apt/sources/, then runs
#   apt-get "${apt_private[@]}" update   (and download, or source).
private_apt_init() {
    local dir=$1
    mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/apt/sources"
    apt_private=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$dir/apt/sources"
        -o Dir::State::Lists="$dir/apt/lists" -o Dir::Cache="$dir/apt/cache")
}
