// The render protocol of the diagram page. Evaluated by the host after the Mermaid library; the
// page itself runs no script of its own (its content security policy allows none).
(function () {
  var jobs = {};
  function b64ToText(b64) {
    var bin = atob(b64);
    var bytes = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return new TextDecoder('utf-8').decode(bytes);
  }
  function textToB64(text) {
    var bytes = new TextEncoder().encode(text);
    var bin = '';
    for (var i = 0; i < bytes.length; i += 0x8000)
      bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(bin);
  }
  function finish(id, value) { jobs[id] = JSON.stringify(value); }
  var counter = 0;
  window._startRender = function (id, codeB64, configB64, scale) {
    jobs[id] = null;
    (async function () {
      try {
        var code = b64ToText(codeB64);
        var config = JSON.parse(b64ToText(configB64));
        var vars = Object.assign({}, config.themeVariables || {});
        var init = { startOnLoad: false, securityLevel: 'antiscript', theme: 'base',
                     themeVariables: vars, themeCSS: config.themeCSS || '',
                     htmlLabels: false, flowchart: { htmlLabels: false } };
        var sub = config.subConfig || {};
        for (var k in sub) init[k] = Object.assign({}, init[k] || {}, sub[k]);
        if (init.flowchart) init.flowchart.htmlLabels = false;
        if (config.sankeyColors) {
          var css = '';
          config.sankeyColors.forEach(function (c, i) {
            css += '\n.node:nth-child(' + (i + 1) + ') rect { fill: ' + c + ' !important; }';
          });
          css += '\n.node text { font-size: ' + (config.sankeyFontSize || '14px') + ' !important; }';
          init.themeCSS += css;
        }
        mermaid.initialize(init);
        var bg = config.effectiveBackground || '#ffffff';
        document.body.style.background = bg;
        var container = document.getElementById('container');
        container.innerHTML = '';
        container.style.transform = '';
        counter += 1;
        var out = await mermaid.render('zd_diagram_' + counter, code);
        container.innerHTML = out.svg;
        var svg = container.querySelector('svg');
        if (!svg) throw new Error('no picture rendered');
        (config.domPatches || []).forEach(function (p) {
          svg.querySelectorAll(p.s).forEach(function (el) {
            if (p.t && el.tagName.toLowerCase() !== p.t) return;
            for (var a in p.a) el.setAttribute(a, p.a[a]);
          });
        });
        var box = svg.viewBox && svg.viewBox.baseVal && svg.viewBox.baseVal.width > 0 ? svg.viewBox.baseVal : svg.getBBox();
        var w = box.width, h = box.height;
        if (config.renderWidth && config.renderWidth > 0 && w > 0) { h = h * config.renderWidth / w; w = config.renderWidth; }
        svg.removeAttribute('style');
        svg.setAttribute('width', String(w * scale));
        svg.setAttribute('height', String(h * scale));
        finish(id, { success: true, width: w, height: h, svg: new XMLSerializer().serializeToString(svg) });
      } catch (e) {
        finish(id, { success: false, error: String(e && e.message ? e.message : e) });
      }
    })();
    return true;
  };
  window._pollRender = function (id) {
    var v = jobs[id];
    if (v === undefined || v === null) return null;
    delete jobs[id];
    return v;
  };
  window._startCapture = function (id, scale) {
    jobs[id] = null;
    try {
      var svg = document.querySelector('#container svg');
      if (!svg) { finish(id, { success: false, error: 'no picture shown' }); return true; }
      var w = Math.ceil(parseFloat(svg.getAttribute('width')) * scale);
      var h = Math.ceil(parseFloat(svg.getAttribute('height')) * scale);
      var img = new Image();
      img.onload = function () {
        try {
          var canvas = document.createElement('canvas');
          canvas.width = w; canvas.height = h;
          var ctx = canvas.getContext('2d');
          ctx.fillStyle = getComputedStyle(document.body).backgroundColor || '#ffffff';
          ctx.fillRect(0, 0, w, h);
          ctx.drawImage(img, 0, 0, w, h);
          var url = canvas.toDataURL('image/png');
          finish(id, { success: true, png: url.substring(url.indexOf(',') + 1) });
        } catch (e) { finish(id, { success: false, error: String(e) }); }
      };
      img.onerror = function () { finish(id, { success: false, error: 'the picture could not be drawn' }); };
      img.src = 'data:image/svg+xml;base64,' + textToB64(new XMLSerializer().serializeToString(svg));
    } catch (e) { finish(id, { success: false, error: String(e) }); }
    return true;
  };
})();
