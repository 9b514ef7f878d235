# The scheme sources in the registry's order: each registers itself from a
# static initialiser, so the link order here is the listing order.
set(NANDALG_SCHEME_SOURCES
)
