-brand-shorter-name = LibreWolf
-brand-short-name = LibreWolf
-brand-full-name = LibreWolf
-brand-product-name = LibreWolf
trademarkInfo = LibreWolf is a trademark of its owners.
