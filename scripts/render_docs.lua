-- SPDX-License-Identifier: MIT
-- Pandoc filter of scripts/render-docs.sh: a relative link to a Markdown page points to the page
-- rendered beside it (x.md -> x.html), and a link to a folder to that folder's index page
-- (indice.md, else README.md). Links with a scheme and links within the page stay as they are.
local source = PANDOC_STATE.input_files[1]
local source_dir = source:match("^(.*)/") or "."

local function exists(path)
  local f = io.open(path, "r")
  if f then f:close() return true end
  return false
end

local function rewrite(target)
  if target:match("^%a[%w+.-]*:") or target:sub(1, 1) == "#" or target == "" then return target end
  local path, fragment = target:match("^([^#]*)(#?.*)$")
  if path:sub(-1) == "/" or (path ~= "" and not path:match("%.[%w]+$") and not exists(source_dir .. "/" .. path)) then
    local folder = path:gsub("/?$", "/")
    for _, index in ipairs({"indice.md", "README.md"}) do
      if exists(source_dir .. "/" .. folder .. index) then path = folder .. index break end
    end
  end
  path = path:gsub("%.md$", ".html")
  return path .. fragment
end

function Link(link)
  link.target = rewrite(link.target)
  return link
end
