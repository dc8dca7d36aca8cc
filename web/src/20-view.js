// The view: the host's state, one parameter to set, and every call the plug-in made.

const $ = (id) => document.getElementById(id);
const pushRows = new Map();

function showPush(name, payload) {
  let row = pushRows.get(name);
  if (!row) {
    row = document.createElement("tr");
    row.dataset.name = name;
    row.innerHTML = "<td></td><td class=\"count\">0</td><td class=\"payload\"></td>";
    row.cells[0].textContent = name;
    $("pushes").tBodies[0].appendChild(row);
    pushRows.set(name, row);
  }
  row.cells[1].textContent = String(Number(row.cells[1].textContent) + 1);
  const text = JSON.stringify(payload) ?? "";
  row.cells[2].textContent = text.length > 200 ? text.slice(0, 200) + "\u2026" : text;
}

function showCurrent() {
  const value = state.values[$("param-id").value];
  $("param-current").textContent = value === undefined ? "-" : String(value);
}

function noteParamWritten(id) {
  if (id === $("param-id").value) showCurrent();
}

function pageBooted() {
  const list = $("param-ids");
  list.replaceChildren(...[...defsById.keys()].map((id) => Object.assign(document.createElement("option"), { value: id })));
  const format = hostInfo.format ? ", " + hostInfo.format : "";
  $("status").textContent = "Ready: " + defsById.size + " parameters" + format;
  showCurrent();
}

$("param-id").addEventListener("input", showCurrent);
$("param-form").addEventListener("submit", (event) => {
  event.preventDefault();
  const d = defsById.get($("param-id").value);
  if (d) setParam(d, $("param-value").value);
});
